// The payload component: a block of bytes carried in a window's stored layout, held in memory for the
// whole run and written to a file on request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Classes.h"

// The stored form of "TheData": a signed 32-bit little-endian count, then the package's bytes.
struct TPackageRecord {
  static constexpr size_t kCountSize = 4;

  int32_t Count = 0;
  const uint8_t* Content = nullptr;  // what follows the count: a view into the record, never a copy
  size_t ContentLength = 0;

  // How many bytes of the content are the package: none for a count of 0 or less, which keeps the
  // size that DataSize gave the payload.
  size_t PackageLength() const { return Count > 0 ? static_cast<size_t>(Count) : 0; }
};

// Splits a stored record; false when it is too short to hold its count. Bytes beyond the count's
// package are left to the caller to judge.
bool ParsePackageRecord(const uint8_t* data, size_t size, TPackageRecord& record);

class TBinaryData : public TComponent {
 public:
  explicit TBinaryData(TComponent* owner);
  ~TBinaryData() override;

  // Replaces the payload by the whole content of `source`; null empties it.
  virtual void LoadPayload(TStream* source);
  // The owned stream itself; valid as long as the component, never to be freed by the caller.
  virtual TMemoryStream* PayloadStream();
  virtual int32_t GetPayloadSize();
  virtual void SetPayloadSize(int32_t value);

  // Creates or replaces the file at `path` with exactly the payload's bytes. A failure after the file
  // was created removes it again; a failed creation leaves whatever was there.
  void SavePayloadToFile(const std::string& path);

  // The handlers of the extra stored property "TheData": a signed 32-bit count, then that many bytes.
  void ReadTheData(TStream& stream);
  void WriteTheData(TStream& stream);

  // "DataSize", an integer.
  bool SetPublishedProperty(const std::string& name, const TLayoutValue& value,
                            TLayoutContext& context) override;
  // "TheData", stored whatever the payload holds.
  void DefineProperties(TFiler& filer) override;

 protected:
  // SavePayloadToFile's block loop: the whole payload from its start, at most 61,440 bytes per write;
  // a short write is an EWriteError. Virtual so that a test can put a stream in front of the file.
  virtual void WritePayloadBlocks(TStream& target);

 private:
  std::unique_ptr<TMemoryStream> FPayload;
};
