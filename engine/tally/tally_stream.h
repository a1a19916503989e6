#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/tally/tally_checksum.h"

namespace kerno {

// Throws RunError(FileError): kCannotReadTally, the tally's name and the reason.
[[noreturn]] void ThrowTallyReadError(const std::string& name, const std::string& reason);
// The same message as a ResourceShortage, for memory that ran out while a tally was read or
// added: a run with fewer workers may not meet it.
[[noreturn]] void ThrowTallyShortage(const std::string& name, const std::string& reason);

// Memory that grows as bytes arrive and keeps them when it grows, kept from one use to the
// next: a run that reads many tallies takes fresh pages, which the system must clear first,
// only for the largest of them.
class TallyBuffer {
 public:
  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  void Clear() { size_ = 0; }
  // Room for `more` bytes after the first size(), keeping those; the bytes in the room are
  // not set.
  char* Extend(std::size_t more);
  // Drops the bytes after the first `size`.
  void Shrink(std::size_t size) { size_ = size; }
  // Room for `capacity` bytes in all, keeping those there.
  void Reserve(std::size_t capacity);

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The bytes of a saved tally, read front to back: a plain file at its offsets, a pipe or a
// device as they come. A read that waits for data (a quiet pipe, a FIFO that no writer has
// opened yet) asks the run whether to stop every 200 ms and whenever a signal ends the wait, so
// that a stop is heard however long the writer takes. Every byte read goes into the checksum.
// Failures throw the tally's read error: the system's reason, or kTallyCut at the file's end.
class TallyStream {
 public:
  // `fd` stays the caller's; `status` is the file's as opened.
  TallyStream(int fd, const struct stat& status, std::string name);

  // Exactly `size` bytes into `into`.
  void Read(char* into, std::size_t size);
  // Up to `size` bytes into `into`, fewer only at the file's end; how many.
  std::size_t ReadUpTo(char* into, std::size_t size);
  // Exactly `size` bytes onto the end of `into`, which grows in steps as they arrive: a size
  // the file does not hold costs no more memory than the bytes it has. A plain file's sizes
  // are its callers' to check against its size: room for them is made at once.
  void Append(TallyBuffer& into, std::uint64_t size);
  void Append(std::string& into, std::uint64_t size);
  // Reads `size` bytes and drops them.
  void Skip(std::uint64_t size);
  // Whether any byte follows (reading at most one more, which is then lost).
  bool More();

  // The bytes read so far, and the checksum of them.
  std::uint64_t offset() const { return offset_; }
  const TallyChecksum& checksum() const { return checksum_; }
  // Goes back to `offset`, with the checksum of the bytes before it; a plain file only.
  void Seek(std::uint64_t offset, const TallyChecksum& checksum);

 private:
  // Up to `size` bytes into `into`, at least one; 0 at the end of the file.
  std::size_t Some(char* into, std::size_t size);
  // How much of `size` bytes to make room for at a time.
  std::uint64_t StepOf(std::uint64_t size) const;
  void WaitForData();

  int fd_;
  bool regular_;
  std::uint64_t size_;  // a plain file's, as opened
  std::string name_;
  std::uint64_t offset_ = 0;
  TallyChecksum checksum_;
};

}  // namespace kerno
