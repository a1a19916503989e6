#include "base/files/file_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>
#include <utility>

namespace kerno {

namespace {

// The lock file of `name`: beside the file it leads to through its links, or, for a file not
// made yet, beside the name in its folder's real place.
std::string LockPath(const std::string& name) {
  char real[PATH_MAX];
  if (realpath(name.c_str(), real) != nullptr) return std::string(real) + ".lock";
  const std::size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (realpath(folder.c_str(), real) != nullptr) return std::string(real) + "/" + base + ".lock";
  return name + ".lock";
}

// Whether `fd` is still the file at `path`: a holder that let go has removed it, and another
// run may have made a new one.
bool StillThere(int fd, const std::string& path) {
  struct stat held {};
  struct stat named {};
  return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

FileLock::FileLock(const std::string& name, const std::function<void()>& busy,
                   const std::function<void()>& stopCheck)
    : path_(LockPath(name)) {
  bool told = false;
  for (;;) {
    const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) throw std::system_error(errno, std::generic_category());
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (StillThere(fd, path_)) {
        fd_ = fd;
        return;
      }
      close(fd);  // taken from a holder that has let go: the next one is made anew
      continue;
    }
    const int error = errno;
    close(fd);
    if (error != EWOULDBLOCK && error != EINTR)
      throw std::system_error(error, std::generic_category());
    if (!busy) return;
    if (!told) busy();
    told = true;
    if (stopCheck) stopCheck();
    poll(nullptr, 0, 100);
    if (stopCheck) stopCheck();
  }
}

FileLock::FileLock(FileLock&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

FileLock::~FileLock() {
  if (fd_ < 0) return;
  // Removed while still held, so that no run takes the old file after this one.
  unlink(path_.c_str());
  close(fd_);
}

}  // namespace kerno
