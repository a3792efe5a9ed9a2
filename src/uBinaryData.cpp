#include "uBinaryData.h"

#include <algorithm>

#include "FileStream.h"
#include "LayoutFormat.h"
#include "LibTexts.h"
#include "SysUtils.h"

namespace {

// The largest block handed to one write.
constexpr int64_t kWriteBlockSize = 61440;

}  // namespace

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
  // From here on the file stream closes the file on every path.
  TMemoryStream* payload = PayloadStream();
  payload->SetPosition(0);
  const int64_t size = payload->GetSize();
  // Slices straight out of the payload's block: no second copy of the whole payload.
  int64_t done = 0;
  while (done < size) {
    const int64_t n = std::min(kWriteBlockSize, size - done);
    // A full disk first shows as a short write, only the next one fails: both are failures.
    if (file.Write(payload->Memory() + done, n) != n) throw EWriteError(libtexts::kWriteError);
    done += n;
    payload->SetPosition(done);
  }
  // Some systems report a lost write only when the file is closed; that must not pass for success.
  if (!file.Close()) throw EWriteError(libtexts::kWriteError);
}

void TBinaryData::ReadTheData(TStream& stream) {
  uint8_t count[4];
  stream.ReadBuffer(count, sizeof count);
  const int32_t n =
      static_cast<int32_t>(static_cast<uint32_t>(count[0]) | static_cast<uint32_t>(count[1]) << 8 |
                           static_cast<uint32_t>(count[2]) << 16 | static_cast<uint32_t>(count[3]) << 24);
  // A count of 0 or less keeps whatever DataSize gave the payload.
  if (n <= 0) return;
  // A count beyond the record is damage, not a size to reserve: the check comes before the block, so
  // the error does not depend on how much memory there is.
  if (n > stream.GetSize() - stream.GetPosition()) throw EReadError(libtexts::kReadError);
  FPayload->SetSize(n);
  // A content shorter than its count raises: a damaged layout never yields a silently short package.
  stream.ReadBuffer(FPayload->Memory(), n);
}

void TBinaryData::WriteTheData(TStream& stream) {
  const int32_t n = GetPayloadSize();
  const uint32_t u = static_cast<uint32_t>(n);
  const uint8_t count[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8),
                            static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 24)};
  stream.WriteBuffer(count, sizeof count);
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
