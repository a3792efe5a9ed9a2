// The payload component: a block of bytes carried in a window's stored layout, held in memory for the
// whole run and written to a file on request.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Classes.h"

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

  // Creates or replaces the file at `path` with exactly the payload's bytes.
  void SavePayloadToFile(const std::string& path);

  // The handlers of the extra stored property "TheData": a signed 32-bit count, then that many bytes.
  void ReadTheData(TStream& stream);
  void WriteTheData(TStream& stream);

  // "DataSize", an integer.
  bool SetPublishedProperty(const std::string& name, const TLayoutValue& value,
                            TLayoutContext& context) override;
  // "TheData", stored whatever the payload holds.
  void DefineProperties(TFiler& filer) override;

 private:
  std::unique_ptr<TMemoryStream> FPayload;
};
