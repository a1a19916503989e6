// A library to preload into kerno-batch that makes putting one output in place fail, as a
// folder whose rights change meanwhile or a failing disk would: every rename or link onto a
// name that ends in KERNO_RENAME_FAULT fails with EIO. Without the variable every call passes
// through.

#include <dlfcn.h>
#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool Faulty(const char* to) {
  static const char* const suffix = std::getenv("KERNO_RENAME_FAULT");
  if (suffix == nullptr || to == nullptr) return false;
  const std::size_t length = std::strlen(to);
  const std::size_t tail = std::strlen(suffix);
  if (length < tail || std::strcmp(to + length - tail, suffix) != 0) return false;
  errno = EIO;
  return true;
}

template <typename Function>
Function* Next(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int rename(const char* from, const char* to) {
  static auto* const next = Next<int(const char*, const char*)>("rename");
  return Faulty(to) ? -1 : next(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  static auto* const next = Next<int(int, const char*, int, const char*)>("renameat");
  return Faulty(to) ? -1 : next(fromFolder, from, toFolder, to);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  static auto* const next = Next<int(int, const char*, int, const char*, int)>("linkat");
  return Faulty(to) ? -1 : next(fromFolder, from, toFolder, to, flags);
}

}  // extern "C"
