#include "uBinaryData.h"

#include <algorithm>

#include "FileStream.h"
#include "LayoutFormat.h"
#include "LibTexts.h"
#include "LittleEndian.h"
#include "SysUtils.h"

namespace {

// The largest block handed to one write.
constexpr int64_t kWriteBlockSize = 61440;

}  // namespace

bool ParsePackageRecord(const uint8_t* data, size_t size, TPackageRecord& record) {
  if (size < TPackageRecord::kCountSize) return false;
  record.Count = static_cast<int32_t>(ReadLe32(data));
  record.Content = data + TPackageRecord::kCountSize;
  record.ContentLength = size - TPackageRecord::kCountSize;
  return true;
}

TBinaryData::TBinaryData(TComponent* owner)
    : TComponent(owner), FPayload(std::make_unique<TMemoryStream>()) {}

TBinaryData::~TBinaryData() = default;

TMemoryStream& TBinaryData::Held() {
  if (FPendingSize >= 0) {
    FPayload->SetSize(FPendingSize);
    FPendingSize = -1;
  }
  return *FPayload;
}

void TBinaryData::LoadPayload(TStream* source) {
  FPendingSize = -1;
  if (source == nullptr) {
    FReferred.reset();
    FPayload->SetSize(0);
    return;
  }
  source->SetPosition(0);
  const int64_t size = source->GetSize();
  FPayload->SetSize(size);
  if (size != 0) source->ReadBuffer(FPayload->Memory(), size);
  FReferred.reset();
}

void TBinaryData::ReferPayload(std::unique_ptr<TStream> source) {
  FPendingSize = -1;
  FPayload->SetSize(0);
  FReferred = std::move(source);
}

TStream* TBinaryData::PayloadStream() {
  if (FReferred) return FReferred.get();
  return &Held();
}

int32_t TBinaryData::GetPayloadSize() {
  const int64_t size = FReferred           ? FReferred->GetSize()
                       : FPendingSize >= 0 ? FPendingSize
                                           : FPayload->GetSize();
  return static_cast<int32_t>(static_cast<uint32_t>(size));
}

void TBinaryData::SetPayloadSize(int32_t value) {
  // The bytes kept come into memory: nobody resizes a payload that the program's file holds.
  if (FReferred) LoadPayload(FReferred.get());
  Held().SetSize(value);
}

void TBinaryData::SavePayloadToFile(const std::string& path) {
  TFileStream file(path, TFileStream::TMode::Create);
  // Only a file this call created is taken away: a partial package on a full disk would keep it full.
  try {
    WritePayloadBlocks(file);
    // Some systems report a lost write only when the file is closed; that must not pass for success.
    if (!file.Close()) throw EWriteError(libtexts::kWriteError);
  } catch (...) {
    file.Close();
    RemoveFile(path);
    throw;
  }
}

void TBinaryData::WritePayloadBlocks(TStream& target) {
  TStream* payload = PayloadStream();
  payload->SetPosition(0);
  const int64_t size = payload->GetSize();
  // One block's buffer: the payload itself may be in the program's file, and is never held whole.
  std::unique_ptr<uint8_t[]> block(new uint8_t[static_cast<size_t>(std::min(kWriteBlockSize, size))]);
  int64_t done = 0;
  while (done < size) {
    const int64_t n = std::min(kWriteBlockSize, size - done);
    payload->ReadBuffer(block.get(), n);
    // A full disk first shows as a short write, only the next one fails: both are failures.
    if (target.Write(block.get(), n) != n) throw EWriteError(libtexts::kWriteError);
    done += n;
  }
}

void TBinaryData::ReadTheData(TStream& stream) {
  uint8_t head[TPackageRecord::kCountSize];
  stream.ReadBuffer(head, sizeof head);
  TPackageRecord record;
  ParsePackageRecord(head, sizeof head, record);
  const size_t n = record.PackageLength();
  if (n == 0) return;
  // A count beyond the record is damage, not a size to reserve: the check comes before the block, so
  // the error does not depend on how much memory there is.
  if (static_cast<int64_t>(n) > stream.GetSize() - stream.GetPosition())
    throw EReadError(libtexts::kReadError);
  // Bytes that the program's own image carries are read from its file when they are needed.
  if (const uint8_t* at = stream.BytesAtPosition()) {
    if (std::unique_ptr<TStream> inFile = OpenInOwnImageFile(at, static_cast<int64_t>(n))) {
      ReferPayload(std::move(inFile));
      return;
    }
  }
  FPayload->SetSize(static_cast<int64_t>(n));
  FPendingSize = -1;
  FReferred.reset();
  // A content shorter than its count raises: a damaged layout never yields a silently short package.
  stream.ReadBuffer(FPayload->Memory(), static_cast<int64_t>(n));
}

void TBinaryData::WriteTheData(TStream& stream) {
  const int32_t n = GetPayloadSize();
  uint8_t head[TPackageRecord::kCountSize];
  WriteLe32(head, static_cast<uint32_t>(n));
  stream.WriteBuffer(head, sizeof head);
  if (n <= 0) return;
  // The block loop's, so that the payload need not be in memory; it keeps the position.
  const int64_t position = PayloadStream()->GetPosition();
  WritePayloadBlocks(stream);
  PayloadStream()->SetPosition(position);
}

bool TBinaryData::SetPublishedProperty(const std::string& name, const TLayoutValue& value,
                                       TLayoutContext& context) {
  if (name != "DataSize") return TComponent::SetPublishedProperty(name, value, context);
  if (!value.IsInteger()) throw EReadError(libtexts::kInvalidPropertyValue);
  // No size is negative: the layout is damaged.
  if (value.Int < 0) throw EReadError(libtexts::kReadError);
  // Given to the block once it is needed: TheData that follows with a count replaces it.
  FReferred.reset();
  FPendingSize = value.Int;
  return true;
}

void TBinaryData::DefineProperties(TFiler& filer) {
  TComponent::DefineProperties(filer);
  filer.DefineBinaryProperty(
      "TheData", [this](TStream& s) { ReadTheData(s); }, [this](TStream& s) { WriteTheData(s); }, true);
}

void TBinaryData::Loaded() {
  Held();
}
