#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tally/fingerprint.h"

namespace kerno {

// The most bytes that a read mark's fingerprints cover, at a text's start and before its
// counted length.
inline constexpr std::size_t kMarkWindow = 4096;

// A compressed file, as a read mark recognises it again without decompressing it: its size and
// the fingerprints of its first and last bytes as stored. Size 0: none.
struct CompressedFile {
  std::uint64_t size = 0;
  Fingerprint start;
  Fingerprint end;

  bool operator==(const CompressedFile&) const = default;
};

// That a tally has counted the first `length` bytes of one log text, whichever file holds it
// now: the text is recognised by its content (docs/tally-format.md), never by a file's name.
struct ReadMark {
  Fingerprint key;  // names the text from run to run: its start when first counted
  std::uint64_t length = 0;
  Fingerprint start;          // of the text's first min(length, kMarkWindow) bytes
  Fingerprint end;            // of the min(length, kMarkWindow) bytes before `length`
  CompressedFile compressed;  // a compressed file whose whole text is counted, if any
  std::string name;           // the log as the run was given it: shown, never compared

  bool operator==(const ReadMark&) const = default;
};

// The read marks of a tally: at most one for each key, in the order the texts were first
// counted.
class ReadMarks {
 public:
  const std::vector<ReadMark>& marks() const { return marks_; }
  bool empty() const { return marks_.empty(); }
  bool operator==(const ReadMarks&) const = default;

  // Puts `more` together with these: marks of one key are one text, of which the longest is
  // kept, and of equal ones the later (`more`'s).
  void Unite(const ReadMarks& more);
  // The text of mark `index`, counted further: `mark` takes its place and keeps its key.
  void Continue(std::size_t index, ReadMark mark);
  // A text first counted: its key is `mark.key` unless another text holds that one already.
  void Add(ReadMark mark);

  // The bytes of the tally's marks section, and the marks from them; nothing when they do not
  // hold marks (sizes past their end, a window other than kMarkWindow, a mark of no length,
  // fingerprints of a compressed file of size 0, a key given twice, bytes left over).
  std::string Encode() const;
  static std::optional<ReadMarks> Decode(std::string_view bytes);

 private:
  std::vector<ReadMark> marks_;
};

}  // namespace kerno
