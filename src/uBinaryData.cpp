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

void TBinaryData::LoadPayload(TStream* source) {
  if (source == nullptr) {
    FPayload->SetSize(0);
    return;
  }
  source->SetPosition(0);
  const int64_t size = source->GetSize();
  FPayload->SetSize(size);
  if (size != 0) source->ReadBuffer(FPayload->Memory(), size);
}

TMemoryStream* TBinaryData::PayloadStream() {
  return FPayload.get();
}

int32_t TBinaryData::GetPayloadSize() {
  return static_cast<int32_t>(static_cast<uint32_t>(FPayload->GetSize()));
}

void TBinaryData::SetPayloadSize(int32_t value) {
  FPayload->SetSize(value);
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
  TMemoryStream* payload = PayloadStream();
  payload->SetPosition(0);
  const int64_t size = payload->GetSize();
  // Slices straight out of the payload's block: no second copy of the whole payload.
  int64_t done = 0;
  while (done < size) {
    const int64_t n = std::min(kWriteBlockSize, size - done);
    // A full disk first shows as a short write, only the next one fails: both are failures.
    if (target.Write(payload->Memory() + done, n) != n) throw EWriteError(libtexts::kWriteError);
    done += n;
    payload->SetPosition(done);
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
  FPayload->SetSize(static_cast<int64_t>(n));
  // A content shorter than its count raises: a damaged layout never yields a silently short package.
  stream.ReadBuffer(FPayload->Memory(), static_cast<int64_t>(n));
}

void TBinaryData::WriteTheData(TStream& stream) {
  const int32_t n = GetPayloadSize();
  uint8_t head[TPackageRecord::kCountSize];
  WriteLe32(head, static_cast<uint32_t>(n));
  stream.WriteBuffer(head, sizeof head);
  if (n > 0) stream.WriteBuffer(FPayload->Memory(), n);
}

bool TBinaryData::SetPublishedProperty(const std::string& name, const TLayoutValue& value,
                                       TLayoutContext& context) {
  if (name != "DataSize") return TComponent::SetPublishedProperty(name, value, context);
  if (!value.IsInteger()) throw EReadError(libtexts::kInvalidPropertyValue);
  // No size is negative: the layout is damaged.
  if (value.Int < 0) throw EReadError(libtexts::kReadError);
  SetPayloadSize(value.Int);
  return true;
}

void TBinaryData::DefineProperties(TFiler& filer) {
  TComponent::DefineProperties(filer);
  filer.DefineBinaryProperty(
      "TheData", [this](TStream& s) { ReadTheData(s); }, [this](TStream& s) { WriteTheData(s); }, true);
}
