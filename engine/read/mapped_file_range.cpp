#include "engine/read/mapped_file_range.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

#include "base/contract.h"

namespace kerno {

namespace {

// The mapped range of the calling thread, read by the fault handler, which runs on the
// thread that faulted. Initial-exec, so that the handler reads it without a call.
struct ActiveRange {
  char* begin = nullptr;
  char* end = nullptr;
  bool faulted = false;
};
thread_local ActiveRange activeRange __attribute__((tls_model("initial-exec")));

struct sigaction previousAction;
std::uintptr_t pageSize = 4096;

// Turns the rest of the faulting thread's range, from the page that faulted, into zeros, and
// notes the fault. A fault anywhere else goes on to whoever handled SIGBUS before, or ends the
// process as it would have without this handler.
void OnBusError(int number, siginfo_t* info, void* context) {
  char* const at = static_cast<char*>(info->si_addr);
  const ActiveRange range = activeRange;
  if (at >= range.begin && at < range.end) {
    activeRange.faulted = true;
    const int savedErrno = errno;
    char* const page =
        reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(at) & ~(pageSize - 1));
    void* zeros = mmap(page, static_cast<std::size_t>(range.end - page), PROT_READ,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    errno = savedErrno;
    if (zeros != MAP_FAILED) return;
  }
  if ((previousAction.sa_flags & SA_SIGINFO) != 0 && previousAction.sa_sigaction != nullptr) {
    previousAction.sa_sigaction(number, info, context);
    return;
  }
  if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
    previousAction.sa_handler(number);
    return;
  }
  // The faulting access runs again on return, now under the default action.
  signal(SIGBUS, SIG_DFL);
}

void InstallHandler() {
  pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &previousAction);
}

std::uint64_t RoundUp(std::uint64_t n, std::uint64_t unit) {
  return (n + unit - 1) / unit * unit;
}

}  // namespace

MappedFileRange::~MappedFileRange() {
  Unmap();
}

const char* MappedFileRange::Map(int fd, std::uint64_t fileSize, std::uint64_t from,
                                 std::uint64_t to, std::size_t padding) {
  KERNO_ASSERT(from <= to && to <= fileSize);
  static std::once_flag installed;
  std::call_once(installed, InstallHandler);
  Unmap();
  const std::uint64_t start = from & ~std::uint64_t{pageSize - 1};
  const auto length = static_cast<std::size_t>(RoundUp(to + padding - start, pageSize));
  // Past the file's last page the padding is anonymous zeros: a file page there would fault.
  const auto fileLength = static_cast<std::size_t>(
      std::min<std::uint64_t>(length, RoundUp(fileSize - start, pageSize)));
  // The pages are asked for at once: far cheaper than a fault for every few of them.
  const int flags = MAP_PRIVATE | MAP_POPULATE;
  void* base;
  if (fileLength == length) {
    base = mmap(nullptr, length, PROT_READ, flags, fd, static_cast<off_t>(start));
  } else {
    base = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base != MAP_FAILED && fileLength != 0 &&
        mmap(base, fileLength, PROT_READ, flags | MAP_FIXED, fd, static_cast<off_t>(start)) ==
            MAP_FAILED) {
      const int error = errno;
      munmap(base, length);
      errno = error;
      base = MAP_FAILED;
    }
  }
  if (base == MAP_FAILED) return nullptr;
  base_ = static_cast<char*>(base);
  length_ = length;
  activeRange = ActiveRange{base_, base_ + length_};
  // The handler must see the range before any byte of it is read.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  return base_ + (from - start);
}

bool MappedFileRange::Faulted() const {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  return base_ != nullptr && activeRange.faulted;
}

void MappedFileRange::Unmap() {
  if (base_ == nullptr) return;
  activeRange = ActiveRange{};
  std::atomic_signal_fence(std::memory_order_seq_cst);
  munmap(base_, length_);
  base_ = nullptr;
  length_ = 0;
}

}  // namespace kerno
