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
// `stopCheck` may throw to give the report up: it is called before every write, just before
// the rename, and while a pipe or device waits for its reader to come or to read, every 200 ms
// and whenever a signal ends the wait.
class ReportFile {
 public:
  explicit ReportFile(const std::string& name, std::function<void()> stopCheck = {});
  ~ReportFile();  // removes the temporary file unless committed
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  void WriteLine(std::string_view cp932);  // the line, then CR LF
  // Lines made beforehand, each already ended by CR LF: a large block goes out as it is.
  void WriteLines(std::string_view cp932Lines);
  // Forgets the lines written so far, synced or not, so that the report can be written again
  // from its start; false when it cannot, as when some went out to a device or pipe already.
  bool StartOver();
  // Writes out the lines and waits until the disk holds them all; no line may follow. Commit()
  // then has only the rename left: other work can go on beside the wait.
  void Sync();
  void Commit();

 private:
  std::string targetPath_;
  std::string tempPath_;
  int fd_ = -1;
  std::string buffer_;
  std::uint64_t written_ = 0;       // bytes written to the file so far
  std::uint64_t handedToDisk_ = 0;  // of which the disk was asked to write these
  bool synced_ = false;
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
