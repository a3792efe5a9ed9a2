// Streams and the component base. Portable: no Windows headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

enum class TSeekOrigin { Beginning, Current, End };

class TStream : public TObject {
 public:
  // Returns the number of bytes moved, which may be fewer than asked.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Returns the new position. The memory streams accept any position, inside the block or not, but
  // keep the old one when the target lies beyond the range of int64_t.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t GetPosition() { return Seek(0, TSeekOrigin::Current); }
  void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::Beginning); }
  virtual int64_t GetSize();
  virtual void SetSize(int64_t newSize);
  // Where the bytes from the position on lie in memory, for a stream that is a view of a block; null
  // for the others. Lets a reader refer to bytes instead of copying them.
  virtual const uint8_t* BytesAtPosition() { return nullptr; }
  // Reads at `position` without moving the stream's own; fewer bytes than asked where there are fewer.
  // The memory streams and the files (and a range of one of them) allow it from several threads at
  // once, while nobody moves their position; this fallback, which seeks and restores, does not.
  virtual int64_t ReadAt(int64_t position, void* buffer, int64_t count);

  // Exactly `count` bytes or EReadError / EWriteError ("Stream-Lesefehler" / "Stream-Schreibfehler").
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
};

// One contiguous block of exactly the stream's size, plus a position. Reads and writes from a position
// before the block move nothing; a write whose end cannot be represented is refused (returns 0).
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return size_; }
  // Keeps the bytes up to the smaller size; a position past the new end moves to it. A block that
  // cannot be had raises EMemoryStreamError and leaves the stream as it was.
  void SetSize(int64_t newSize) override;
  int64_t ReadAt(int64_t position, void* buffer, int64_t count) override;

  uint8_t* Memory() { return data_; }
  const uint8_t* Memory() const { return data_; }

 private:
  uint8_t* data_ = nullptr;
  int64_t size_ = 0;
  int64_t position_ = 0;
};

// Reads a block that somebody else owns (a resource, a part of a larger buffer) without copying it.
class TReadOnlyMemoryStream : public TStream {
 public:
  TReadOnlyMemoryStream(const void* data, int64_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;  // always 0
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return size_; }
  int64_t ReadAt(int64_t position, void* buffer, int64_t count) override;
  const uint8_t* BytesAtPosition() override {
    return position_ >= 0 && position_ <= size_ ? data_ + position_ : nullptr;
  }

 private:
  const uint8_t* data_;
  int64_t size_;
  int64_t position_ = 0;
};

// Reads `size` bytes of another stream, from `offset` on, as a stream of their own (positions count
// from `offset`). Read only; the other stream must outlive it, and this one moves its position.
class TStreamRange : public TStream {
 public:
  TStreamRange(TStream& base, int64_t offset, int64_t size) : base_(base), offset_(offset), size_(size) {}
  // Fewer bytes than asked, or none, where the other stream yields fewer.
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;  // always 0
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return size_; }
  // The other stream's ReadAt, so as safe from several threads as that one.
  int64_t ReadAt(int64_t position, void* buffer, int64_t count) override;

 private:
  TStream& base_;
  int64_t offset_;
  int64_t size_;
  int64_t position_ = 0;
};

// Handed to DefineProperties: a component declares its extra stored properties through it.
class TFiler {
 public:
  virtual ~TFiler() = default;
  virtual void DefineBinaryProperty(const std::string& name, const std::function<void(TStream&)>& readData,
                                    const std::function<void(TStream&)>& writeData, bool hasData) = 0;
};

struct TLayoutValue;
class TLayoutContext;

// A named object with an owner; the owner destroys what it owns.
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;

  const std::string& GetName() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  TComponent* GetOwner() const { return owner_; }
  size_t ComponentCount() const { return components_.size(); }
  TComponent* GetComponent(size_t index) const { return components_[index]; }
  TComponent* FindComponent(const std::string& name) const;

  // Applies one published property read from a stored layout. Returns false when the class publishes
  // no property of that name; each class handles its own names and passes the rest to its base.
  virtual bool SetPublishedProperty(const std::string& name, const TLayoutValue& value,
                                    TLayoutContext& context);

  // The hook through which a component declares extra stored properties.
  virtual void DefineProperties(TFiler& filer);

  // Called once the whole layout that created this component has been read.
  virtual void Loaded() {}

 private:
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);

  TComponent* owner_;
  std::string name_;
  std::vector<TComponent*> components_;
  int32_t designLeft_ = 0;  // designer position of a non-visual component; no effect at run time
  int32_t designTop_ = 0;
};
