#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kerno {

// Replaces a report file as a whole: the lines go into a temporary file beside the file that
// the name finally denotes (a symbolic link is written through to its target), and only
// Commit() renames it over that file, keeping an existing file's permission bits, and its
// owner and group where the process may set them (as root). Until then, and whenever anything
// fails, the earlier file stays exactly as it was. A device or a pipe (/dev/stdout, a FIFO) is
// written in place instead. Failures throw std::system_error carrying the system's reason.
// Other outputs of other kinds (a saved tally, JSON) are written the same way.
// `stopCheck` may throw to give the file up: it is called before every write, and while a pipe
// or device waits for its reader to come or to read, every 200 ms and whenever a signal ends
// the wait.
class AtomicFile {
 public:
  explicit AtomicFile(const std::string& name, std::function<void()> stopCheck = {});
  ~AtomicFile();  // removes the temporary file unless committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void WriteLine(std::string_view cp932);  // the line, then CR LF
  // Bytes made beforehand (lines each already ended by CR LF, or a file that has no lines),
  // written as they are: a large block goes out at once.
  void WriteLines(std::string_view cp932Lines);
  // Forgets the bytes written so far, completed or not, so that the file can be written again
  // from its start; false when it cannot, as when some went out to a device or pipe already.
  bool StartOver();
  // Makes the written file whole and durable (the last bytes written, its permission bits set,
  // its data on the disk), so that only the rename is left: the outputs of a run are all
  // completed before the first of them is put in place.
  void Complete();
  // Puts the file in place, completing it first if need be. The file it replaces is held until
  // ReleaseReplaced() or the end of this object: giving back its space can take a while (a
  // disk that discards freed blocks at once), and the outputs of a run give theirs back side
  // by side.
  void Commit();
  void ReleaseReplaced();

 private:
  std::string targetPath_;
  std::string tempPath_;
  int fd_ = -1;
  int replaced_ = -1;  // the file that Commit() renamed this one over
  std::string buffer_;
  std::uint64_t written_ = 0;       // bytes written to the file so far
  std::uint64_t handedToDisk_ = 0;  // of which the disk was asked to write these
  bool completed_ = false;
  bool committed_ = false;
  std::function<void()> stopCheck_;
  void Flush();
  void WriteAll(std::string_view bytes);
  void OpenInPlace(const std::string& name, bool fifo);
  // Waits for the device or pipe to take more bytes.
  void WaitUntilWritable() const;
  void AskToGoOn() const {
    if (stopCheck_) stopCheck_();
  }
};

}  // namespace kerno
