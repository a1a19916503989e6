#include "base/files/atomic_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

namespace kerno {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
// A large report is handed to the disk as it is written, a step at a time, so that the
// flush at Commit() waits only for its last part rather than for all of it.
constexpr std::uint64_t kWriteBackStep = 1 << 20;
constexpr int kMaxLinkHops = 40;  // as many as the kernel follows before ELOOP

[[noreturn]] void ThrowErrno(int error) {
  throw std::system_error(error, std::generic_category());
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file that writing to `name` would finally reach: symbolic links are followed, relative
// ones from the folder that holds them, down to a file or to a name that does not exist yet.
std::string FinalTarget(const std::string& name) {
  std::string path = name;
  for (int hop = 0;; ++hop) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
      if (errno != ENOENT) ThrowErrno(errno);
      // A name that ends in a slash can only be a folder, which is not created here.
      if (path.back() == '/') ThrowErrno(EISDIR);
      return path;
    }
    if (S_ISDIR(status.st_mode)) ThrowErrno(EISDIR);
    if (!S_ISLNK(status.st_mode)) {
      // Renaming over a file needs no right to the file itself; a file its owner made
      // read-only is refused as writing it in place would be.
      if (access(path.c_str(), W_OK) != 0) ThrowErrno(errno);
      return path;
    }
    if (hop == kMaxLinkHops) ThrowErrno(ELOOP);

    std::string link(status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : PATH_MAX,
                     '\0');
    const ssize_t length = readlink(path.c_str(), link.data(), link.size());
    if (length < 0) ThrowErrno(errno);
    link.resize(static_cast<std::size_t>(length));
    if (link.front() != '/' && path.find('/') != std::string::npos) {
      link = FolderOf(path) + "/" + link;
    }
    path = std::move(link);
  }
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
  if (name.find_first_not_of(' ') == std::string::npos) ThrowErrno(EINVAL);
  struct stat existing {};
  if (stat(name.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
      !S_ISDIR(existing.st_mode)) {
    // A device or a pipe (/dev/stdout, a FIFO) is written to as it is: renaming a file over
    // it would replace the device node, and it has no earlier content to keep.
    OpenInPlace(name, S_ISFIFO(existing.st_mode));
    buffer_.reserve(kBufferSize);
    return;
  }
  targetPath_ = FinalTarget(name);
  const std::string folder = FolderOf(targetPath_);
  tempPath_ = (folder == "/" ? folder : folder + "/") + ".kerno-XXXXXX";
  buffer_.reserve(kBufferSize);
  fd_ = mkostemp(tempPath_.data(), O_CLOEXEC);
  if (fd_ < 0) ThrowErrno(errno);
}

// Opened without waiting, and written without waiting, so that a reader that is slow to come
// or to read keeps no wait from hearing the stop check. A FIFO refuses a writer until it has a
// reader.
void AtomicFile::OpenInPlace(const std::string& name, bool fifo) {
  for (;;) {
    fd_ = open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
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
  if (committed_) return;
  if (fd_ >= 0) close(fd_);
  if (!tempPath_.empty()) unlink(tempPath_.c_str());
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
  if (tempPath_.empty()) {
    if (written_ != 0 || completed_) return false;
  } else if (completed_) {
    // The file is closed: a new one takes its place.
    unlink(tempPath_.c_str());
    tempPath_.replace(tempPath_.size() - 6, 6, "XXXXXX");
    fd_ = mkostemp(tempPath_.data(), O_CLOEXEC);
    if (fd_ < 0) return false;
    completed_ = false;
  } else if (ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) != 0) {
    return false;
  }
  buffer_.clear();
  written_ = 0;
  handedToDisk_ = 0;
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
    const ssize_t n = write(fd_, bytes.data(), bytes.size());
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
  if (!tempPath_.empty() && written_ - handedToDisk_ >= kWriteBackStep) {
    // Only a start: a failure to write shows at the flush in Commit().
    sync_file_range(fd_, static_cast<off_t>(handedToDisk_),
                    static_cast<off_t>(written_ - handedToDisk_), SYNC_FILE_RANGE_WRITE);
    handedToDisk_ = written_;
  }
}

void AtomicFile::Complete() {
  if (completed_) return;
  Flush();
  if (!tempPath_.empty()) {
    struct stat existing {};
    const bool replaces = stat(targetPath_.c_str(), &existing) == 0;
    // The owner first: a change of owner clears the set-user and set-group bits.
    if (replaces) KeepOwner(fd_, existing);
    const mode_t mode = replaces ? existing.st_mode & 07777 : NewFileMode();
    if (fchmod(fd_, mode) != 0) ThrowErrno(errno);
    if (fsync(fd_) != 0) ThrowErrno(errno);
  }
  const int fd = fd_;
  fd_ = -1;  // closed even when close reports an error
  if (close(fd) != 0) ThrowErrno(errno);
  completed_ = true;
}

void AtomicFile::Commit() {
  Complete();
  if (!tempPath_.empty()) {
    // Only a hold on the file, which needs no right to it; none when there is no file.
    replaced_ = open(targetPath_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (rename(tempPath_.c_str(), targetPath_.c_str()) != 0) ThrowErrno(errno);
  }
  committed_ = true;
}

void AtomicFile::ReleaseReplaced() {
  if (replaced_ >= 0) close(replaced_);
  replaced_ = -1;
}

}  // namespace kerno
