#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tally/tally_format.h"
#include "engine/tally/tally_inputs.h"

namespace kerno {

// Throws RunError(FileError): kCannotReadTally, the tally's name and the reason.
[[noreturn]] void ThrowTallyReadError(const std::string& name, const std::string& reason);

// Memory for one tally's bytes at a time, kept from one tally to the next: a run that reads
// many takes fresh pages, which the system must clear first, only for the largest.
class TallyBuffer {
 public:
  // Room for `size` bytes; what it held before is lost.
  char* Room(std::size_t size);
  // Takes over bytes read elsewhere.
  void Adopt(std::unique_ptr<char[]> bytes, std::size_t capacity);

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t capacity_ = 0;
};

// Whether the bytes hold a line end (CR or LF), looked for eight bytes at a time.
inline bool HoldsLineEnd(std::string_view bytes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  // A byte of `word` equal to `byte` (exactly: no false hits for "any").
  const auto holds = [](std::uint64_t word, std::uint64_t byte) {
    const std::uint64_t x = word ^ (byte * kOnes);
    return ((x - kOnes) & ~x & kHighs) != 0;
  };
  const std::size_t n = bytes.size();
  if (n < 8) {
    for (const char c : bytes)
      if (c == '\n' || c == '\r') return true;
    return false;
  }
  std::uint64_t word;
  for (std::size_t i = 0; i + 8 < n; i += 8) {
    std::memcpy(&word, bytes.data() + i, 8);
    if (holds(word, '\n') || holds(word, '\r')) return true;
  }
  std::memcpy(&word, bytes.data() + n - 8, 8);  // the last eight, overlapping those before
  return holds(word, '\n') || holds(word, '\r');
}

// The checked bytes of a saved tally, with its lists' blocks viewed in them. They stay in the
// buffer they were read into, valid until it is used again.
class TallyContents {
 public:
  struct Block {
    std::size_t list = 0;       // which list of the tally's kind (TallyListCount)
    std::uint64_t entries = 0;  // names in the block
    const char* begin = nullptr;
    const char* end = nullptr;
  };

  TallyContents(std::string name, const char* bytes, std::size_t size, tally_format::Head head);

  const std::string& name() const { return name_; }
  const tally_format::Head& head() const { return head_; }
  const std::vector<Block>& blocks() const { return blocks_; }
  std::size_t size() const { return size_; }

  // Calls f(name, count) for each entry of the block in its order; the names view the contents
  // and are never empty nor hold a line end, and each count is at least 1 (always 1 in a
  // catalogue). An entry that breaks this, or a block that ends elsewhere than its last entry,
  // throws the read error with kTallyDamaged.
  template <class F>
  void ForEachEntry(const Block& block, F&& f) const;

 private:
  [[noreturn]] void Damaged() const;

  std::string name_;
  const char* bytes_ = nullptr;
  std::size_t size_ = 0;
  tally_format::Head head_;
  std::vector<Block> blocks_;
};

// A saved tally opened for reading. Its head is read and checked at once, so that a run
// refuses a missing, foreign, cut or other-version file, or one made with other inputs, before
// any work; its lists are read and checked against the checksum by Load(). A file that is not
// a plain one (a pipe) is read whole when opened.
class TallyFile {
 public:
  // Throws the read error with the system's reason or what is wrong with the file.
  explicit TallyFile(const std::string& name);
  ~TallyFile();
  TallyFile(const TallyFile&) = delete;
  TallyFile& operator=(const TallyFile&) = delete;

  const std::string& name() const { return name_; }
  const struct stat& status() const { return status_; }
  const tally_format::Head& head() const { return head_; }

  // Throws RunError(FileError): kTallyInputsDiffer, the name and what differs, when the tally
  // was made with other inputs than the run's.
  void RefuseOtherInputs(const TallyInputs& run) const;

  // The whole file, read into `buffer` and checked: its size, its checksum and the form of its
  // lists. Called once. Throws the read error.
  TallyContents Load(TallyBuffer& buffer);

 private:
  std::string name_;
  int fd_ = -1;
  struct stat status_ {};
  std::uint64_t fileSize_ = 0;
  std::string headBytes_;  // as read when opened: the loaded file must begin with them
  tally_format::Head head_;
  std::unique_ptr<char[]> held_;  // a file that is not a plain one, read whole
  std::size_t heldSize_ = 0;
};

template <class F>
void TallyContents::ForEachEntry(const Block& block, F&& f) const {
  const bool counted = TallyCountsNames(head_.inputs.kind);
  const char* p = block.begin;
  for (std::uint64_t i = 0; i < block.entries; ++i) {
    const auto size = tally_format::GetVarint(p, block.end);
    if (!size || *size == 0) Damaged();
    std::uint64_t count = 1;
    if (counted) {
      const auto saved = tally_format::GetVarint(p, block.end);
      if (!saved || *saved == 0) Damaged();
      count = *saved;
    }
    if (*size > static_cast<std::uint64_t>(block.end - p)) Damaged();
    const std::string_view name(p, static_cast<std::size_t>(*size));
    if (HoldsLineEnd(name)) Damaged();
    p += name.size();
    f(name, count);
  }
  if (p != block.end) Damaged();
}

}  // namespace kerno
