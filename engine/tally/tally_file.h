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

// The checked bytes of a saved tally, with its lists' blocks viewed in them.
class TallyContents {
 public:
  struct Block {
    std::size_t list = 0;       // which list of the tally's kind (TallyListCount)
    std::uint64_t entries = 0;  // names in the block
    const char* begin = nullptr;
    const char* end = nullptr;
  };

  TallyContents(std::string name, std::unique_ptr<char[]> bytes, std::size_t size,
                tally_format::Head head);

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
  std::unique_ptr<char[]> bytes_;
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

  // The whole file, checked: its size, its checksum and the form of its lists. Called once.
  // Throws the read error.
  TallyContents Load();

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
    if (std::memchr(name.data(), '\n', name.size()) != nullptr ||
        std::memchr(name.data(), '\r', name.size()) != nullptr)
      Damaged();
    p += name.size();
    f(name, count);
  }
  if (p != block.end) Damaged();
}

}  // namespace kerno
