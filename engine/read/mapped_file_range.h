#pragma once

#include <cstddef>
#include <cstdint>

namespace kerno {

// Bytes of a log file mapped into memory, so that a worker scans the page cache in place
// instead of copying it into a buffer first. A page that cannot be had faults with SIGBUS:
// one past the end of a log shortened while it is read (a rotation that truncates it in
// place), or one the disk fails to give. Within a range such a page and the rest of the range
// read as zeros instead, as the bytes past a file's end in its last page do, and Faulted()
// tells; the reader then decides which of the two it was.
// One range per thread at a time: the fault handler knows the range of the thread it stops.
class MappedFileRange {
 public:
  MappedFileRange() = default;
  ~MappedFileRange();
  MappedFileRange(const MappedFileRange&) = delete;
  MappedFileRange& operator=(const MappedFileRange&) = delete;

  // Maps bytes [from, to) of the file `fd`, whose size is `fileSize` (to <= fileSize), with at
  // least `padding` readable bytes after `to`, and drops what was mapped before. Returns where
  // byte `from` is, or nullptr when the system refuses the mapping (errno tells why).
  const char* Map(int fd, std::uint64_t fileSize, std::uint64_t from, std::uint64_t to,
                  std::size_t padding);

  // Whether a page of the current range faulted since it was mapped.
  bool Faulted() const;

  // Drops the mapping.
  void Unmap();

 private:
  char* base_ = nullptr;
  std::size_t length_ = 0;
};

}  // namespace kerno
