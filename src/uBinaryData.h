// The payload component: a block of bytes carried in a window's stored layout, written to a file on
// request. A payload that the running program's own image carries is read from the program's file
// whenever it is needed, so that no copy of it is held in memory; any other is held in memory.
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

  // Replaces the payload by the whole content of `source`, held in memory; null empties it.
  virtual void LoadPayload(TStream* source);
  // A read-only stream over the payload's bytes, owned by the component: valid until the payload is
  // replaced or resized, never to be freed by the caller. Over the program's file, a read that fails
  // yields fewer bytes than asked.
  virtual TStream* PayloadStream();
  virtual int32_t GetPayloadSize();
  // Keeps the bytes up to the smaller size, in memory.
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
  // A DataSize that TheData did not replace takes its memory here, so that a size that cannot be had
  // fails the layout's loading, as it always did.
  void Loaded() override;

 protected:
  // SavePayloadToFile's block loop: the whole payload from its start, at most 61,440 bytes per write;
  // a short write is an EWriteError, a short read of the payload an EReadError. Virtual so that a
  // test can put a stream in front of the file.
  virtual void WritePayloadBlocks(TStream& target);

  // Makes the payload the whole of `source`, read there whenever needed, never copied. What ReadTheData
  // does with a payload that lies in the program's file.
  void ReferPayload(std::unique_ptr<TStream> source);

 private:
  // The memory block, sized as DataSize asked once it is first needed: a stored layout gives DataSize
  // before TheData, and a package of the size asked for need never be held when the file has it.
  TMemoryStream& Held();

  std::unique_ptr<TMemoryStream> FPayload;
  std::unique_ptr<TStream> FReferred;  // the payload when it is read from elsewhere
  int64_t FPendingSize = -1;           // DataSize not yet given to the block
};
