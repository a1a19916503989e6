#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kerno {

// Replaces a report file as a whole: the lines go into a temporary file in the folder of the
// file that the name finally denotes (OutputPlace: a symbolic link is written through to its
// target, unless it is one in a sticky folder that another user planted), and only Commit()
// puts it in place of that file, keeping an existing file's permission bits, and its owner and
// group where the process may set them (as root). Until then, and whenever anything fails, the
// earlier file stays exactly as it was. The temporary file has no name until the commit where
// the file system allows it (O_TMPFILE), so that a process killed before leaves nothing behind;
// elsewhere it is a hidden one that the process holds locked, and that a later output in the
// same folder removes once its process is gone (hidden_temporary.h).
// A device or a pipe (a FIFO, /dev/null) is written in place instead, and so is an open
// descriptor that the name denotes (/dev/stdout, /dev/fd/N): its file is written where the
// descriptor stands, appended to where it was opened to append (>>), whoever opened it.
// Failures throw std::system_error carrying the system's reason. Other outputs of other kinds
// (a saved tally, JSON) are written the same way.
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
  // Where the bytes go until the commit.
  enum class Kind {
    InPlace,  // the device, pipe or descriptor itself
    Unnamed,  // an unnamed file in the target's folder, linked in at the commit
    Named,    // a hidden temporary beside the target, renamed over it at the commit
  };
  Kind kind_ = Kind::InPlace;
  int folder_ = -1;       // the target's folder (O_PATH), for a file
  std::string leaf_;      // the target's name in it
  std::string tempName_;  // the temporary's name in it, while it has one
  int fd_ = -1;
  int replaced_ = -1;  // the file that Commit() renamed this one over
  // A descriptor that blocks and is no regular file (a pipe or terminal that the caller
  // opened) is written a pipe's atomic size at a time, each once it is writable, so that no
  // write keeps the stop check waiting.
  bool inSteps_ = false;
  bool syncInPlace_ = false;  // a regular file written in place (through a descriptor)
  std::string buffer_;
  std::uint64_t written_ = 0;       // bytes written to the file so far
  std::uint64_t handedToDisk_ = 0;  // of which the disk was asked to write these
  bool completed_ = false;
  bool committed_ = false;
  std::function<void()> stopCheck_;
  void Flush();
  void WriteAll(std::string_view bytes);
  void OpenDescriptor(int descriptor, bool regular);
  void OpenInPlace(int folder, const std::string& leaf, bool fifo);
  void OpenTemporary();
  // Links the unnamed file into the folder as `name`; false with errno when it cannot.
  bool LinkAs(const std::string& name) const;
  // Waits for the device or pipe to take more bytes.
  void WaitUntilWritable() const;
  void AskToGoOn() const {
    if (stopCheck_) stopCheck_();
  }
};

}  // namespace kerno
