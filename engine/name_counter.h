#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kerno {

// Counts byte-string names: the hot path's only data structure. Each distinct name is copied
// once into an arena owned by the counter; Add() of a known name only hashes and compares.
// Memory grows with the number of distinct names, never with the number of Add() calls.
class NameCounter {
 public:
  NameCounter();
  ~NameCounter();
  NameCounter(NameCounter&&) noexcept;
  NameCounter& operator=(NameCounter&&) noexcept;
  NameCounter(const NameCounter&) = delete;
  NameCounter& operator=(const NameCounter&) = delete;

  void Add(std::string_view name, std::uint64_t n = 1);
  void Merge(const NameCounter& other);  // adds every count of `other`

  std::size_t size() const;  // distinct names

  // Calls f(std::string_view name, std::uint64_t count) for each distinct name, in no order.
  // The views stay valid as long as the counter lives and is not changed.
  template <class F>
  void ForEach(F&& f) const;

 private:
  struct Impl;
  Impl* impl_;
  std::size_t SlotCount() const;
  bool SlotAt(std::size_t i, std::string_view& name, std::uint64_t& count) const;
};

template <class F>
void NameCounter::ForEach(F&& f) const {
  std::string_view name;
  std::uint64_t count = 0;
  for (std::size_t i = 0, n = SlotCount(); i < n; ++i)
    if (SlotAt(i, name, count)) f(name, count);
}

}  // namespace kerno
