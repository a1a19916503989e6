#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace kerno {

// Names that one worker hands to another: entries of the name's hash (8 bytes), its size
// (8 bytes), its count (8 bytes, only when the size's top bit says so: most entries count
// once) and its bytes, one after another. A worker appends one for many names it meets, so
// an entry is written in place, with no zeroing beforehand and no call when it fits.
class HandOverBuffer {
 public:
  static constexpr std::size_t kEntryHead = 16;

  HandOverBuffer() = default;
  HandOverBuffer(HandOverBuffer&& other) noexcept
      : data_(std::move(other.data_)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  HandOverBuffer& operator=(HandOverBuffer&& other) noexcept {
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
  }

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  const char* data() const { return data_.get(); }
  void clear() { size_ = 0; }

  void Append(std::string_view name, std::uint64_t hash, std::uint64_t count = 1) {
    const bool counted = count != 1;
    const std::uint64_t size = name.size() | (counted ? kCounted : 0);
    const std::size_t head = kEntryHead + (counted ? 8 : 0);
    char* p = Extend(head + name.size());
    std::memcpy(p, &hash, 8);
    std::memcpy(p + 8, &size, 8);
    if (counted) std::memcpy(p + kEntryHead, &count, 8);
    std::memcpy(p + head, name.data(), name.size());
  }
  // Appends the entries of `other`; the caller makes sure they fit (or accepts the growth).
  void Append(const HandOverBuffer& other) {
    if (!other.empty()) std::memcpy(Extend(other.size_), other.data(), other.size_);
  }

  // Calls f(name, hash, count) for each entry, in the order they were appended.
  template <class F>
  void ForEach(F&& f) const {
    for (const char* p = data(); p < data() + size_;) {
      std::uint64_t hash, size, count = 1;
      std::memcpy(&hash, p, 8);
      std::memcpy(&size, p + 8, 8);
      p += kEntryHead;
      if ((size & kCounted) != 0) {
        std::memcpy(&count, p, 8);
        p += 8;
        size &= ~kCounted;
      }
      f(std::string_view(p, static_cast<std::size_t>(size)), hash, count);
      p += size;
    }
  }

 private:
  static constexpr std::uint64_t kCounted = std::uint64_t{1} << 63;

  char* Extend(std::size_t n) {
    if (capacity_ - size_ < n) Grow(size_ + n);
    char* p = data_.get() + size_;
    size_ += n;
    return p;
  }
  void Grow(std::size_t least) {
    const std::size_t capacity = std::max(least, 2 * capacity_);
    std::unique_ptr<char[]> data(new char[capacity]);
    if (size_ != 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace kerno
