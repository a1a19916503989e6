#include "base/files/atomic_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "base/files/hidden_temporary.h"
#include "base/files/output_place.h"

namespace kerno {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
// A large report is handed to the disk as it is written, a step at a time, so that the
// flush at Commit() waits only for its last part rather than for all of it.
constexpr std::uint64_t kWriteBackStep = 1 << 20;

[[noreturn]] void ThrowErrno(int error) {
  throw std::system_error(error, std::generic_category());
}

// The bits a newly created file gets: 0666 less the process's umask. The umask is read from
// /proc where possible, since setting it to read it back races with other threads.
mode_t NewFileMode() {
  if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned int mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status)) {
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    }
    std::fclose(status);
    if (found) return 0666 & ~static_cast<mode_t>(mask);
  }
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Gives the replacement the owner and group of the file it replaces, where this process may:
// root may give any, the owner a group of its own. What it may not give stays its own, as for
// a file it created.
void KeepOwner(int fd, const struct stat& earlier) {
  struct stat mine {};
  if (fstat(fd, &mine) != 0 || (mine.st_uid == earlier.st_uid && mine.st_gid == earlier.st_gid))
    return;
  if (fchown(fd, earlier.st_uid, earlier.st_gid) == 0) return;
  if (mine.st_gid != earlier.st_gid) (void)!fchown(fd, static_cast<uid_t>(-1), earlier.st_gid);
}

}  // namespace

AtomicFile::AtomicFile(const std::string& name, std::function<void()> stopCheck)
    : stopCheck_(std::move(stopCheck)) {
  buffer_.reserve(kBufferSize);
  OutputPlace place(name);
  const std::optional<struct stat>& existing = place.existing();
  if (place.descriptor() >= 0) {
    OpenDescriptor(place.descriptor(), S_ISREG(existing->st_mode));
    return;
  }
  if (existing && !S_ISREG(existing->st_mode)) {
    // A device or a pipe (a FIFO, /dev/null) is written to as it is: renaming a file over it
    // would replace the device node, and it has no earlier content to keep.
    OpenInPlace(place.folder(), place.leaf(), S_ISFIFO(existing->st_mode));
    return;
  }
  // Renaming over a file needs no right to the file itself; a file its owner made read-only is
  // refused as writing it in place would be.
  if (existing && faccessat(place.folder(), place.leaf().c_str(), W_OK, 0) != 0) ThrowErrno(errno);
  leaf_ = place.leaf();
  folder_ = place.TakeFolder();
  try {
    OpenTemporary();
  } catch (...) {
    close(folder_);
    throw;
  }
  RemoveLeftoverTemporaries(folder_);
}

void AtomicFile::OpenTemporary() {
  fd_ = openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0) {
    // Linked in at the commit through /proc (linkat of the descriptor itself needs a
    // privilege); without /proc the file needs a name from the start. Locked, as a named one
    // is, for the moment it has a hidden name at the commit.
    if (access("/proc/self/fd", X_OK) == 0) {
      flock(fd_, LOCK_EX);
      kind_ = Kind::Unnamed;
      return;
    }
    close(fd_);
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    // EISDIR and EINVAL: a kernel that does not know O_TMPFILE.
    ThrowErrno(errno);
  }
  fd_ = MakeHiddenTemporary(folder_, tempName_);
  kind_ = Kind::Named;
}

// A descriptor is written as it is, not opened again: it keeps its place in its file and its
// appending, and needs no right to a name, which may be deleted or lie where this process may
// not go (a redirection made by root for a run as another user).
void AtomicFile::OpenDescriptor(int descriptor, bool regular) {
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0) ThrowErrno(errno);
  if ((flags & O_ACCMODE) == O_RDONLY || (flags & O_PATH) != 0) ThrowErrno(EBADF);
  fd_ = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (fd_ < 0) ThrowErrno(errno);
  // Its file status flags are shared with whoever else holds it, so they stay as they are: a
  // blocking pipe is written in steps that fit, once it can take them.
  syncInPlace_ = regular;
  inSteps_ = !regular && (flags & O_NONBLOCK) == 0;
}

// Opened without waiting, and written without waiting, so that a reader that is slow to come
// or to read keeps no wait from hearing the stop check. A FIFO refuses a writer until it has a
// reader.
void AtomicFile::OpenInPlace(int folder, const std::string& leaf, bool fifo) {
  for (;;) {
    fd_ = openat(folder, leaf.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
    if (fd_ >= 0) return;
    if (!fifo || errno != ENXIO) ThrowErrno(errno);
    poll(nullptr, 0, 200);
    AskToGoOn();
  }
}

void AtomicFile::WaitUntilWritable() const {
  pollfd wait{fd_, POLLOUT, 0};
  for (;;) {
    const int ready = poll(&wait, 1, 200);
    if (ready > 0 || (ready < 0 && errno != EINTR)) return;  // the write tells what is wrong
    AskToGoOn();
  }
}

AtomicFile::~AtomicFile() {
  ReleaseReplaced();
  if (!committed_) {
    // Removed while it is still locked, so that no other run takes it meanwhile.
    if (!tempName_.empty()) unlinkat(folder_, tempName_.c_str(), 0);
    if (fd_ >= 0) close(fd_);
  }
  if (folder_ >= 0) close(folder_);
}

void AtomicFile::WriteLine(std::string_view cp932) {
  // A line longer than the buffer goes out as it lies, not copied into it.
  if (cp932.size() >= kBufferSize) {
    Flush();
    WriteAll(cp932);
    buffer_ += "\r\n";
    return;
  }
  buffer_ += cp932;
  buffer_ += "\r\n";
  if (buffer_.size() >= kBufferSize) Flush();
}

void AtomicFile::WriteLines(std::string_view cp932Lines) {
  if (buffer_.size() + cp932Lines.size() < kBufferSize) {
    buffer_ += cp932Lines;
    return;
  }
  Flush();
  WriteAll(cp932Lines);
}

bool AtomicFile::StartOver() {
  if (kind_ == Kind::InPlace) {
    if (written_ != 0 || completed_) return false;
  } else if (ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) != 0) {
    return false;
  }
  buffer_.clear();
  written_ = 0;
  handedToDisk_ = 0;
  completed_ = false;
  return true;
}

void AtomicFile::Flush() {
  WriteAll(buffer_);
  buffer_.clear();
}

// A failed write leaves the file uncommitted, so what was not written needs no keeping.
void AtomicFile::WriteAll(std::string_view bytes) {
  AskToGoOn();
  while (!bytes.empty()) {
    std::size_t step = bytes.size();
    if (inSteps_) {
      WaitUntilWritable();
      step = std::min<std::size_t>(step, PIPE_BUF);
    }
    const ssize_t n = write(fd_, bytes.data(), step);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        WaitUntilWritable();
        continue;
      }
      if (errno != EINTR) ThrowErrno(errno);
      AskToGoOn();
      continue;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    written_ += static_cast<std::uint64_t>(n);
  }
  if (kind_ != Kind::InPlace && written_ - handedToDisk_ >= kWriteBackStep) {
    // Only a start: a failure to write shows at the flush in Commit().
    sync_file_range(fd_, static_cast<off_t>(handedToDisk_),
                    static_cast<off_t>(written_ - handedToDisk_), SYNC_FILE_RANGE_WRITE);
    handedToDisk_ = written_;
  }
}

void AtomicFile::Complete() {
  if (completed_) return;
  Flush();
  if (kind_ == Kind::InPlace) {
    // A file reached through a descriptor is on the disk before any output is renamed, as a
    // temporary one is; a file system that cannot flush it (EINVAL) has nothing to flush.
    if (syncInPlace_ && fsync(fd_) != 0 && errno != EINVAL) ThrowErrno(errno);
    const int fd = fd_;
    fd_ = -1;  // closed even when close reports an error
    if (close(fd) != 0) ThrowErrno(errno);
    completed_ = true;
    return;
  }
  struct stat existing {};
  const bool replaces = fstatat(folder_, leaf_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISREG(existing.st_mode);
  // The owner first: a change of owner clears the set-user and set-group bits.
  if (replaces) KeepOwner(fd_, existing);
  const mode_t mode = replaces ? existing.st_mode & 07777 : NewFileMode();
  if (fchmod(fd_, mode) != 0) ThrowErrno(errno);
  if (fsync(fd_) != 0) ThrowErrno(errno);
  // The file stays open: an unnamed one has no other handle, and a named one stays locked.
  completed_ = true;
}

bool AtomicFile::LinkAs(const std::string& name) const {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  if (linkat(AT_FDCWD, self.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != ENOENT) return false;
  return linkat(fd_, "", folder_, name.c_str(), AT_EMPTY_PATH) == 0;
}

void AtomicFile::Commit() {
  Complete();
  if (kind_ != Kind::InPlace) {
    // Only a hold on the file, which needs no right to it; none when there is no file.
    replaced_ = openat(folder_, leaf_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (kind_ == Kind::Unnamed) {
      // A file that replaces none is linked in under its name at once; one that replaces
      // another first under a hidden name, to be renamed over it.
      if (replaced_ < 0 && LinkAs(leaf_)) {
        close(fd_);
        fd_ = -1;
        committed_ = true;
        return;
      }
      if (replaced_ < 0 && errno != EEXIST) ThrowErrno(errno);
      for (;;) {
        const std::string name = NewHiddenTemporaryName();
        if (LinkAs(name)) {
          tempName_ = name;
          break;
        }
        if (errno != EEXIST) ThrowErrno(errno);
      }
    }
    if (renameat(folder_, tempName_.c_str(), folder_, leaf_.c_str()) != 0) ThrowErrno(errno);
    tempName_.clear();
    close(fd_);  // its data are on the disk since Complete()
    fd_ = -1;
  }
  committed_ = true;
}

void AtomicFile::ReleaseReplaced() {
  if (replaced_ >= 0) close(replaced_);
  replaced_ = -1;
}

}  // namespace kerno
