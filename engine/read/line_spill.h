#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kerno {

// Bytes of a long line that a stream gives only once, kept so that the scan can read them again
// (LongLine::Keep, Reread), by their offset in the line. They go to a temporary file of their
// own, unlinked from the start, in $TMPDIR or /tmp; pages of zero bytes are left as holes,
// so that a run of NUL bytes (a sparse file's hole, a decompression bomb) takes no room at all.
// Where no temporary file can be made, they are held in memory, again without the zero pages.
class LineSpill {
 public:
  // `logName` names the log in the read error of a write that fails.
  explicit LineSpill(std::string logName);
  ~LineSpill();
  LineSpill(const LineSpill&) = delete;
  LineSpill& operator=(const LineSpill&) = delete;

  // Keeps bytes [at, at + bytes.size()) of the line.
  void Keep(std::uint64_t at, std::string_view bytes);
  // Bytes [at, at + n) of the line, each of them kept before.
  void Read(std::uint64_t at, char* into, std::size_t n);
  // Forgets the line's bytes and gives their room back, for the next line.
  void Clear();

 private:
  static constexpr std::size_t kPage = 4096;           // the file's holes, at least
  static constexpr std::size_t kMemoryPage = 1 << 16;  // pages held in memory

  bool OpenFile();
  void Write(std::uint64_t at, std::string_view bytes);

  std::string logName_;
  int fd_ = -1;
  bool opened_ = false;  // whether a file was tried
  bool used_ = false;    // whether the file holds bytes
  std::unordered_map<std::uint64_t, std::unique_ptr<char[]>> pages_;  // without a file
};

}  // namespace kerno
