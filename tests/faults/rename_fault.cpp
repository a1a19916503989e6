// A library to preload into kerno-batch that makes putting one output in place fail, as a
// folder whose rights change meanwhile or a failing disk would: every rename() onto a name that
// ends in KERNO_RENAME_FAULT fails with EIO. Without the variable every rename passes through.

#include <dlfcn.h>
#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int rename(const char* from, const char* to) {
  using Rename = int(const char*, const char*);
  static auto* const next = reinterpret_cast<Rename*>(dlsym(RTLD_NEXT, "rename"));
  static const char* const suffix = std::getenv("KERNO_RENAME_FAULT");
  if (suffix != nullptr && to != nullptr) {
    const std::size_t length = std::strlen(to);
    const std::size_t tail = std::strlen(suffix);
    if (length >= tail && std::strcmp(to + length - tail, suffix) == 0) {
      errno = EIO;
      return -1;
    }
  }
  return next(from, to);
}
