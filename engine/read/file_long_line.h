#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "engine/read/file_window.h"
#include "engine/read/log_file.h"
#include "engine/read/read_progress.h"
#include "engine/scan/long_line.h"

namespace kerno {

// A line of a plain regular file that runs far past the chunk it starts in, given in pieces of
// `piece` bytes read into a buffer of its own, one after another: no more than a piece of it is
// held. The pieces are read, not mapped, whatever the chunks are: a sparse file's hole, mapped,
// costs a page fault a page. Bytes the scan asks for again are read from the file. `between` is
// called before every piece after the first and between the steps of reading a long part
// again (to tell the progress, to hear a stop, to give up when another worker failed). The file
// ends at `end` to the line, as to the chunks it was read in.
class FileLongLine : public LongLine {
 public:
  FileLongLine(const LogFile& log, std::uint64_t start, std::uint64_t end, ReadProgress& progress,
               std::size_t piece, std::function<void()> between);

  std::string_view Next() override;
  bool NeedsKeep() const override { return false; }
  void Keep(std::uint64_t, std::string_view) override {}
  void Reread(std::uint64_t at, char* into, std::size_t n) override;

 private:
  const LogFile& log_;
  FileWindow window_;
  std::function<void()> between_;
  const std::uint64_t start_;  // the line's first byte in the file
  const std::size_t piece_;
  std::uint64_t pos_;  // the next byte to give
  bool given_ = false;
  bool done_ = false;
};

}  // namespace kerno
