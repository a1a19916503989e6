// A library to preload into kerno-batch that changes a log's size while it is read, as a
// rotation that truncates it in place (logrotate's copytruncate) or a server that goes on
// writing would: the first read or positioned read of the file named by
// KERNO_RESIZE_FILE that reaches byte KERNO_RESIZE_AT or beyond first sets the file's size to
// KERNO_RESIZE_TO bytes (fewer or more; more are zeros), and then goes on as asked. The change
// comes at the same point of the reading in every run, whatever the timing of the threads.
// Without the three variables every call passes through untouched.

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace {

struct Resize {
  bool active = false;
  const char* file = nullptr;
  dev_t device = 0;
  ino_t inode = 0;
  off_t at = 0;
  off_t to = 0;
};

const Resize& TheResize() {
  static const Resize resize = [] {
    Resize r;
    const char* file = std::getenv("KERNO_RESIZE_FILE");
    const char* at = std::getenv("KERNO_RESIZE_AT");
    const char* to = std::getenv("KERNO_RESIZE_TO");
    struct stat status {};
    if (file == nullptr || at == nullptr || to == nullptr || stat(file, &status) != 0) return r;
    r.active = true;
    r.file = file;
    r.device = status.st_dev;
    r.inode = status.st_ino;
    r.at = static_cast<off_t>(std::strtoll(at, nullptr, 10));
    r.to = static_cast<off_t>(std::strtoll(to, nullptr, 10));
    return r;
  }();
  return resize;
}

std::atomic<bool> done{false};

// Resizes the file once, when an access of [position, position + count) to `fd` reaches the
// byte the change waits for.
void MaybeResize(int fd, off_t position, size_t count) {
  const Resize& resize = TheResize();
  if (!resize.active || done.load() || position + static_cast<off_t>(count) <= resize.at) return;
  struct stat status {};
  if (fstat(fd, &status) != 0 || status.st_dev != resize.device || status.st_ino != resize.inode)
    return;
  if (!done.exchange(true)) (void)!truncate(resize.file, resize.to);
}

template <typename Function>
Function* Next(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* into, size_t count) {
  static auto* const next = Next<ssize_t(int, void*, size_t)>("read");
  const off_t here = lseek(fd, 0, SEEK_CUR);
  if (here >= 0) MaybeResize(fd, here, count);
  return next(fd, into, count);
}

ssize_t pread(int fd, void* into, size_t count, off_t offset) {
  static auto* const next = Next<ssize_t(int, void*, size_t, off_t)>("pread");
  MaybeResize(fd, offset, count);
  return next(fd, into, count, offset);
}

ssize_t pread64(int fd, void* into, size_t count, off_t offset) {
  return pread(fd, into, count, offset);
}

}  // extern "C"
