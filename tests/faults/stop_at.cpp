// A library to preload into kerno-batch that sends it a signal at a given point of its run,
// from within the run, so that the signal comes at the same point whatever the machine's
// speed. KERNO_STOP_AT names the point, KERNO_STOP_SIGNAL the signal's number:
//   after-read    the memory that the reading left free is given back (malloc_trim): the log
//                 is read and the ranking is about to begin
//   report-write  the first write to the temporary report file, with more lines to come
//   report-sync   the report is flushed to disk (fsync), the last step before its rename
//   report-link   the unnamed report has been linked in under a hidden name, to be renamed
//   after-commit  the rename that replaced the earlier report has been made, or the link that
//                 put a new one in place
//   tally-rename  the rename onto a saved or kept tally (a name ending in ".tally") is about to
//                 be made: the report and the JSON are in place already
// The signal is raised once, on the thread that reaches the point, and handled before the call
// goes on. Without the variables every call passes through untouched.

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The point to stop at, or "" when there is none.
const std::string& Point() {
  static const std::string point = [] {
    const char* at = std::getenv("KERNO_STOP_AT");
    return std::string(at != nullptr && std::getenv("KERNO_STOP_SIGNAL") != nullptr ? at : "");
  }();
  return point;
}

std::atomic<bool> raised{false};

void StopAt(const char* point) {
  if (Point() != point || raised.exchange(true)) return;
  raise(std::atoi(std::getenv("KERNO_STOP_SIGNAL")));
}

// Whether `fd` is kerno's temporary report file: a hidden one, named ".kerno-" and six
// characters, or an unnamed one, which /proc shows as "#inode (deleted)".
bool IsTemporaryReport(int fd) {
  char link[4096];
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(proc.c_str(), link, sizeof link - 1);
  if (n <= 0) return false;
  link[n] = '\0';
  const std::string_view name(link, static_cast<std::size_t>(n));
  return name.find("/.kerno-") != std::string_view::npos ||
         (name.find("/#") != std::string_view::npos && name.ends_with(" (deleted)"));
}

bool IsHidden(const char* name) {
  const char* slash = std::strrchr(name, '/');
  return std::strncmp(slash != nullptr ? slash + 1 : name, ".kerno-", 7) == 0;
}

template <typename Function>
Function* Next(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int malloc_trim(size_t pad) {
  static auto* const next = Next<int(size_t)>("malloc_trim");
  StopAt("after-read");
  return next(pad);
}

ssize_t write(int fd, const void* bytes, size_t count) {
  static auto* const next = Next<ssize_t(int, const void*, size_t)>("write");
  if (Point() == "report-write" && !raised && IsTemporaryReport(fd)) StopAt("report-write");
  return next(fd, bytes, count);
}

int fsync(int fd) {
  static auto* const next = Next<int(int)>("fsync");
  StopAt("report-sync");
  return next(fd);
}

int rename(const char* from, const char* to) {
  static auto* const next = Next<int(const char*, const char*)>("rename");
  if (Point() == "tally-rename" && to != nullptr && std::string_view(to).ends_with(".tally"))
    StopAt("tally-rename");
  const int done = next(from, to);
  StopAt("after-commit");
  return done;
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  static auto* const next = Next<int(int, const char*, int, const char*)>("renameat");
  const int done = next(fromFolder, from, toFolder, to);
  StopAt("after-commit");
  return done;
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  static auto* const next = Next<int(int, const char*, int, const char*, int)>("linkat");
  const int done = next(fromFolder, from, toFolder, to, flags);
  StopAt(IsHidden(to) ? "report-link" : "after-commit");
  return done;
}

}  // extern "C"
