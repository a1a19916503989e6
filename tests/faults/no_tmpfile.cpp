// A library to preload into kerno-batch that makes every file system refuse unnamed temporary
// files (O_TMPFILE fails with EOPNOTSUPP), as NFS and older file systems do, so that the outputs
// are written into hidden named ones instead. Every other opening passes through.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>

#include <cstdarg>

namespace {

template <typename Function>
Function* Next(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

bool Refused(int flags) {
  if ((flags & O_TMPFILE) != O_TMPFILE) return false;
  errno = EOPNOTSUPP;
  return true;
}

mode_t ModeOf(int flags, va_list& rest) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(rest, mode_t) : 0;
}

}  // namespace

extern "C" {

int open(const char* name, int flags, ...) {
  static auto* const next = Next<int(const char*, int, ...)>("open");
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = ModeOf(flags, rest);
  va_end(rest);
  return Refused(flags) ? -1 : next(name, flags, mode);
}

int open64(const char* name, int flags, ...) {
  static auto* const next = Next<int(const char*, int, ...)>("open64");
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = ModeOf(flags, rest);
  va_end(rest);
  return Refused(flags) ? -1 : next(name, flags, mode);
}

int openat(int folder, const char* name, int flags, ...) {
  static auto* const next = Next<int(int, const char*, int, ...)>("openat");
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = ModeOf(flags, rest);
  va_end(rest);
  return Refused(flags) ? -1 : next(folder, name, flags, mode);
}

int openat64(int folder, const char* name, int flags, ...) {
  static auto* const next = Next<int(int, const char*, int, ...)>("openat64");
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = ModeOf(flags, rest);
  va_end(rest);
  return Refused(flags) ? -1 : next(folder, name, flags, mode);
}

}  // extern "C"
