#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scan/byte_words.h"
#include "engine/tally/tally_checksum.h"
#include "engine/tally/tally_format.h"
#include "engine/tally/tally_inputs.h"
#include "engine/tally/tally_stream.h"

namespace kerno {

// Whether the bytes hold a line end (CR or LF), looked for eight bytes at a time.
inline bool HoldsLineEnd(std::string_view bytes) {
  const auto holds = [](const char* p) {
    const std::uint64_t word = byte_words::Load(p);
    return (byte_words::EqualBytes(word, '\n') | byte_words::EqualBytes(word, '\r')) != 0;
  };
  const std::size_t n = bytes.size();
  if (n < 8) {
    for (const char c : bytes)
      if (c == '\n' || c == '\r') return true;
    return false;
  }
  for (std::size_t i = 0; i + 8 < n; i += 8)
    if (holds(bytes.data() + i)) return true;
  return holds(bytes.data() + n - 8);  // the last eight, overlapping those before
}

// The blocks of a saved tally's lists read in one round, viewed in the buffer they were read
// into until the next round is read.
class TallyRound {
 public:
  struct Block {
    std::size_t list = 0;       // which list of the tally's kind (TallyListCount)
    std::uint64_t entries = 0;  // names in the block
    const char* begin = nullptr;
    const char* end = nullptr;
  };

  TallyRound(const std::string& name, TallyKind kind) : name_(&name), kind_(kind) {}

  const std::vector<Block>& blocks() const { return blocks_; }
  // For each list, the most names it can hold once this round is added: the names of this
  // round and those before it, and as many more as the rest of a plain file has room for, never
  // more than its head says. The counters can make room for them at once, and a head that
  // claims more names than its file holds costs nothing.
  const std::vector<std::size_t>& room() const { return room_; }

  // Calls f(name, count) for each entry of the block in its order; the names view the buffer
  // and are never empty nor hold a line end, and each count is at least 1 (always 1 in a
  // catalogue). An entry that breaks this, or a block that ends elsewhere than its last entry,
  // throws the read error with kTallyDamaged.
  template <class F>
  void ForEachEntry(const Block& block, F&& f) const;

 private:
  friend class TallyFile;
  [[noreturn]] void Damaged() const;

  const std::string* name_;
  TallyKind kind_;
  std::vector<Block> blocks_;
  std::vector<std::size_t> room_;
};

// A saved tally opened for reading, front to back. Its fixed start is read and checked first,
// then the rest of its head field by field, each size checked before what it sizes is read,
// so that a run refuses a missing, foreign, cut or other-version file, or one made with other
// inputs, before any work, and a file that is no tally costs no more than its first bytes.
// Its lists are read by ReadLists(), in rounds of blocks: memory follows the names of a round,
// whatever the file's size or what its fields claim. A pipe, a FIFO or a device is read as it
// comes, and a stop is heard while it is waited for.
//
// The reading follows the file's sections in their order: the fixed start, the head, the
// lists, the checksum. A later version with sections of its own reads them in their place
// between the lists and the checksum; its number joins the readable ones (tally_format.h).
class TallyFile {
 public:
  // Throws the read error with the system's reason or what is wrong with the file, or
  // RunError(Kind::Cancelled) when the run is stopped while the file is waited for.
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

  // Reads the lists into `buffer` in rounds of whole blocks, about `roundBytes` a round (a block
  // larger than that is a round of its own), and calls add(round) for each, then checks that
  // the file's checksum matches and that the file ends right after it. What add() counted
  // before a failure is not to be used: every failure ends the run. A plain file can be read
  // again from its lists; anything else once. Throws the read error, ThrowTallyShortage when
  // memory runs out, RunError(Kind::Cancelled) on a stop.
  void ReadLists(TallyBuffer& buffer, const std::function<void(const TallyRound&)>& add,
                 std::size_t roundBytes = kRoundBytes);

  // Large enough that the workers share a round's blocks evenly and a round costs little
  // beside adding it; small beside the names a tally of that size brings.
  static constexpr std::size_t kRoundBytes = 8u << 20;

 private:
  // The sections in their order: the fixed start and the rest of the head, the lists of
  // names, and the end (that nothing is left before the checksum, the checksum, and that the
  // file ends after it).
  void ReadHead();
  void ReadNames(TallyBuffer& buffer, const std::function<void(const TallyRound&)>& add,
                 std::size_t roundBytes);
  void ReadEnd();
  // The bytes left to read before the checksum.
  std::uint64_t BeforeChecksum() const;

  std::string name_;
  int fd_ = -1;
  struct stat status_ {};
  tally_format::Start start_;
  tally_format::Head head_;
  std::unique_ptr<TallyStream> stream_;
  TallyChecksum afterHead_;  // of the bytes before the lists
  bool listsRead_ = false;
};

template <class F>
void TallyRound::ForEachEntry(const Block& block, F&& f) const {
  const bool counted = TallyCountsNames(kind_);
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
