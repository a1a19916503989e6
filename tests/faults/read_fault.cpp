// A library to preload into kerno-batch that makes reading one file fail midway, as a bad disk
// or a vanished network share would: every read of the file named by KERNO_READ_FAULT_FILE
// that reaches byte KERNO_READ_FAULT_AT or beyond fails with EIO, and a read that would cross
// that byte stops short of it. A pipe has no position; there the bytes already delivered count.
// Without the two variables every read passes through untouched.

#include <dlfcn.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace {

struct Fault {
  bool active = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t at = 0;
};

const Fault& TheFault() {
  static const Fault fault = [] {
    Fault f;
    const char* file = std::getenv("KERNO_READ_FAULT_FILE");
    const char* at = std::getenv("KERNO_READ_FAULT_AT");
    struct stat status {};
    if (file == nullptr || at == nullptr || stat(file, &status) != 0) return f;
    f.active = true;
    f.device = status.st_dev;
    f.inode = status.st_ino;
    f.at = static_cast<off_t>(std::strtoll(at, nullptr, 10));
    return f;
  }();
  return fault;
}

bool IsFaultyFile(int fd) {
  const Fault& fault = TheFault();
  struct stat status {};
  return fault.active && fstat(fd, &status) == 0 && status.st_dev == fault.device &&
         status.st_ino == fault.inode;
}

// How much of a read that starts at `position` may go through; -1 when none.
ssize_t Allowed(off_t position, size_t count) {
  const off_t at = TheFault().at;
  if (position >= at) return -1;
  return static_cast<ssize_t>(std::min<off_t>(static_cast<off_t>(count), at - position));
}

std::atomic<off_t> streamed{0};

template <typename Function>
Function* Next(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* into, size_t count) {
  static auto* const next = Next<ssize_t(int, void*, size_t)>("read");
  if (!IsFaultyFile(fd)) return next(fd, into, count);
  const off_t here = lseek(fd, 0, SEEK_CUR);
  const bool pipe = here < 0;
  const ssize_t allowed = Allowed(pipe ? streamed.load() : here, count);
  if (allowed < 0) {
    errno = EIO;
    return -1;
  }
  const ssize_t got = next(fd, into, static_cast<size_t>(allowed));
  if (pipe && got > 0) streamed += got;
  return got;
}

ssize_t pread(int fd, void* into, size_t count, off_t offset) {
  static auto* const next = Next<ssize_t(int, void*, size_t, off_t)>("pread");
  if (!IsFaultyFile(fd)) return next(fd, into, count, offset);
  const ssize_t allowed = Allowed(offset, count);
  if (allowed < 0) {
    errno = EIO;
    return -1;
  }
  return next(fd, into, static_cast<size_t>(allowed), offset);
}

ssize_t pread64(int fd, void* into, size_t count, off_t offset) {
  return pread(fd, into, count, offset);
}

}  // extern "C"
