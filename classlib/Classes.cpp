/*
 * Implements byte streams over memory and over a section of another stream, plus the ownership
 * tree that layout loading builds on. The base stream derives its size, positioned reads and
 * all-or-error transfers from the virtual Read, Write and Seek. The concrete streams share one
 * overflow-checked seek helper, which lets a position leave the data, so their reads and writes
 * check it again before touching memory. Components register with their owner on construction, and
 * destruction walks that list backwards.
 */
#include "Classes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "LayoutFormat.h"
#include "LibTexts.h"
#include "SysUtils.h"

int64_t TStream::GetSize() {
  // Measured by seeking to the end and back, so the position is briefly elsewhere and the stream
  // must be seekable.
  const int64_t pos = Seek(0, TSeekOrigin::Current);
  const int64_t size = Seek(0, TSeekOrigin::End);
  Seek(pos, TSeekOrigin::Beginning);
  return size;
}

void TStream::SetSize(int64_t) {
  throw EStreamError(libtexts::kWriteError);
}

int64_t TStream::ReadAt(int64_t position, void* buffer, int64_t count) {
  const int64_t old = Seek(0, TSeekOrigin::Current);
  // A seek that lands elsewhere counts as nothing read, and the old position is restored in either
  // case.
  const int64_t got = Seek(position, TSeekOrigin::Beginning) == position ? Read(buffer, count) : 0;
  Seek(old, TSeekOrigin::Beginning);
  return got;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  // A short transfer raises only after Read has run, so the bytes it did deliver are already
  // consumed.
  if (count != 0 && Read(buffer, count) != count) throw EReadError(libtexts::kReadError);
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError(libtexts::kWriteError);
}

TMemoryStream::~TMemoryStream() {
  std::free(data_);
}

namespace {

// The position a seek asks for, or false when it lies outside what int64_t can hold; the plain sum
// would be undefined behaviour there.
bool SeekTarget(int64_t position, int64_t size, int64_t offset, TSeekOrigin origin, int64_t& target) {
  int64_t base = 0;
  switch (origin) {
    case TSeekOrigin::Beginning:
      base = 0;
      break;
    case TSeekOrigin::Current:
      base = position;
      break;
    case TSeekOrigin::End:
      base = size;
      break;
  }
  // Each branch subtracts in the direction that cannot overflow. With base 10 and offset
  // INT64_MAX, 10 > 0 holds, so the target is refused and stays unwritten.
  if (offset > 0 ? base > INT64_MAX - offset : base < INT64_MIN - offset) return false;
  target = base + offset;
  return true;
}

}  // namespace

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ < 0 || position_ >= size_) return 0;
  // The guard above keeps the difference positive: size 10, position 8 and count 5 give 2 bytes.
  const int64_t n = std::min(count, size_ - position_);
  std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::ReadAt(int64_t position, void* buffer, int64_t count) {
  if (count <= 0 || position < 0 || position >= size_) return 0;
  const int64_t n = std::min(count, size_ - position);
  std::memcpy(buffer, data_ + position, static_cast<size_t>(n));
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  // An end past INT64_MAX would wrap to a small sum and send the copy to a wild address.
  if (count <= 0 || position_ < 0 || count > INT64_MAX - position_) return 0;
  const int64_t end = position_ + count;
  // Growing comes before the copy because it may move the block; if it throws, the position has
  // not changed.
  if (end > size_) SetSize(end);
  std::memcpy(data_ + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  // The position goes in by value and comes back by reference, so a refused seek leaves it as it
  // was.
  SeekTarget(position_, size_, offset, origin, position_);
  return position_;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0 || static_cast<uint64_t>(newSize) > SIZE_MAX)
    throw EMemoryStreamError(libtexts::kMemoryStreamError);
  if (newSize == 0) {
    std::free(data_);
    data_ = nullptr;
  } else if (newSize != size_) {
    // realloc, not new: a block that cannot be had must come back as null, not as an abort.
    void* p = std::realloc(data_, static_cast<size_t>(newSize));
    // A failed realloc leaves the old block valid, and data_ and size_ are still untouched here.
    if (p == nullptr) throw EMemoryStreamError(libtexts::kMemoryStreamError);
    data_ = static_cast<uint8_t*>(p);
  }
  size_ = newSize;
  if (position_ > size_) position_ = size_;
}

int64_t TReadOnlyMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ >= size_ || position_ < 0) return 0;
  const int64_t n = std::min(count, size_ - position_);
  std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TReadOnlyMemoryStream::ReadAt(int64_t position, void* buffer, int64_t count) {
  if (count <= 0 || position < 0 || position >= size_) return 0;
  const int64_t n = std::min(count, size_ - position);
  std::memcpy(buffer, data_ + position, static_cast<size_t>(n));
  return n;
}

int64_t TReadOnlyMemoryStream::Write(const void*, int64_t) {
  return 0;
}

int64_t TReadOnlyMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  SeekTarget(position_, size_, offset, origin, position_);
  return position_;
}

int64_t TStreamRange::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ >= size_ || position_ < 0) return 0;
  const int64_t n = std::min(count, size_ - position_);
  // The base's position is shared with its other users, so it is set anew before each read: offset
  // 100 and position 5 seek to 105.
  if (base_.Seek(offset_ + position_, TSeekOrigin::Beginning) != offset_ + position_) return 0;
  const int64_t got = base_.Read(buffer, n);
  // Advances by what the base delivered, not by n, so a short read can be continued.
  if (got > 0) position_ += got;
  return got > 0 ? got : 0;
}

int64_t TStreamRange::ReadAt(int64_t position, void* buffer, int64_t count) {
  if (count <= 0 || position < 0 || position >= size_) return 0;
  // Clamped to the range's end: offset 100, size 20, position 15 and count 10 read 5 bytes at 115.
  const int64_t got = base_.ReadAt(offset_ + position, buffer, std::min(count, size_ - position));
  return got > 0 ? got : 0;
}

int64_t TStreamRange::Write(const void*, int64_t) {
  return 0;
}

int64_t TStreamRange::Seek(int64_t offset, TSeekOrigin origin) {
  SeekTarget(position_, size_, offset, origin, position_);
  return position_;
}

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_) owner_->InsertComponent(this);
}

TComponent::~TComponent() {
  // Newest first, so that a component never outlives one created before it by the same owner.
  while (!components_.empty()) {
    TComponent* c = components_.back();
    components_.pop_back();
    // Already off the list and with no owner, the child skips RemoveComponent in its destructor,
    // so the list is not searched for it again.
    c->owner_ = nullptr;
    delete c;
  }
  // Reached with an owner only when the component is deleted directly; leaving the list keeps the
  // owner from deleting it twice.
  if (owner_) owner_->RemoveComponent(this);
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  // Searches directly owned components only, oldest first, so the first of several equal names
  // wins.
  for (TComponent* c : components_)
    if (c->name_ == name) return c;
  return nullptr;
}

bool TComponent::SetPublishedProperty(const std::string& name, const TLayoutValue& value, TLayoutContext&) {
  // A non-visual component's place in the designer: stored, accepted, without effect.
  if ((name == "Left" || name == "Top") && value.IsInteger()) {
    (name == "Left" ? designLeft_ : designTop_) = value.Int;
    return true;
  }
  // The layout loader takes false as its cue to try DefineProperties, and raises EReadError if the
  // name is not declared there either.
  return false;
}

void TComponent::DefineProperties(TFiler&) {}

void TComponent::InsertComponent(TComponent* component) {
  // Appending keeps creation order, which the destructor relies on to delete the newest first.
  components_.push_back(component);
}

void TComponent::RemoveComponent(TComponent* component) {
  components_.erase(std::remove(components_.begin(), components_.end(), component), components_.end());
}
