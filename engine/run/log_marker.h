#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/read/log_file.h"
#include "engine/read/log_format.h"
#include "engine/read/log_reader.h"
#include "engine/tally/read_marks.h"

namespace kerno {

// What a run reads of one log and learns of its text, so that it can mark the text as counted
// (ReadMark, docs/tally-format.md). A run that keeps its tally reads only the text its marks
// do not cover: of a text a mark knows, what follows the mark; a compressed file whose whole
// text a mark knows, not at all; and of a plain file, only up to its last line end, since the
// line after it may still be being written. Any other run reads every log whole and marks it
// as far as it read.
class LogMarker {
 public:
  // Looks at the log: its format and, when the run keeps its tally, its start, unless it is a
  // compressed file whose whole text `marks` know. Throws RunError with the read error.
  LogMarker(const LogFile& log, bool keeps, const ReadMarks& marks);
  // Moved only before Plan(): the reading it plans calls back into it.
  LogMarker(LogMarker&&) = default;

  // The first bytes of its text (up to kMarkWindow of them), before Plan() when the run keeps
  // its tally and reads it. A log that begins as another of the run does may be that text
  // again, and is matched against the marks only once the other's reading has marked it.
  std::string_view head() const { return head_; }

  // What to read of it, given the marks as they are now: nothing when none of it is new.
  std::optional<LogRead> Plan(const ReadMarks& marks);

  // Whether its text is all at the start of `other`, a plain regular file: then it is a copy of
  // that text, perhaps cut short, as a rotation leaves it while it copies or compresses, or an
  // older copy. Such a log adds nothing to the other and is left out (Leave). A compressed
  // file is compared as far as it decompresses.
  bool IsStartOf(const LogMarker& other) const;
  void Leave() { left_ = true; }
  bool left() const { return left_; }

  // Once the reading is done: puts the text's mark into `marks`, continuing the mark it was
  // read from when there was one.
  void MarkInto(ReadMarks& marks) const;

  // What the reading of a log read front to back saw of its text: its first and last bytes,
  // up to kMarkWindow of each, and its length.
  struct Seen {
    std::string first;
    std::string last;  // a ring: byte i of the text at i % kMarkWindow
    std::uint64_t length = 0;
    void Add(const char* bytes, std::size_t n);
    Fingerprint LastPrint(std::uint64_t window) const;
  };

 private:
  // A mark this text may continue, once the bytes before its length are found to be its own.
  struct Candidate {
    std::size_t index;
    std::uint64_t length;
    Fingerprint end;
  };

  std::unique_ptr<ByteSource> OpenText(std::function<void()> interrupted);
  std::optional<LogRead> PlanPlain(const ReadMarks& marks);

  const LogFile* log_;
  bool keeps_;
  LogFormat format_ = LogFormat::Plain;  // of a regular file; a pipe is read front to back
  bool regular_ = false;
  CompressedFile compressed_;  // a regular compressed file's own bytes
  bool known_ = false;         // a compressed file whose whole text is counted
  std::string head_;
  // A plain regular file: what is read, and the mark of the text read to `to`.
  std::uint64_t from_ = 0, to_ = 0;
  ReadMark plainMark_;
  // The mark that the reading continues, once known (a file read front to back finds it while
  // it opens the text).
  std::optional<std::size_t> continues_;
  std::vector<Candidate> candidates_;
  Seen seen_;
  bool read_ = false;  // whether the reading was planned at all
  bool left_ = false;  // a copy of another log of the run: not read
};

// Leaves out each log that a longer plain one of the run, or an earlier one as long, holds at
// its start (LogMarker::IsStartOf), and returns the passes in which the run reads the others:
// runs of consecutive logs of which no two begin alike (the first bytes of one are those of
// the other, as far as the shorter goes), each pass given as the number of logs it takes, in
// their order.
std::vector<std::size_t> MarkingPasses(std::vector<LogMarker>& markers);

}  // namespace kerno
