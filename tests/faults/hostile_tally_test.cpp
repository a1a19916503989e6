// Saved tallies that are not what they say, through kerno-batch: a device of endless zeros, a
// log through a pipe, starts that claim gigabytes over nothing but zeros, a head whose text
// needs more memory than the run may take. Each is refused with the tally's read error, its
// name and the reason, having read no more than the bytes that tell, and in no more memory
// than a small run takes. The peaks are printed for the memory figures.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/faults/fault_runs.h"
#include "tests/support/child_process.h"
#include "tests/support/peak_memory.h"
#include "tests/support/scratch_dir.h"

namespace kerno::test {
namespace {

const std::string kCannotReadTally = "集計ファイルを読めません。";

void Put(std::string& out, std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// The fixed start of an all-contents tally of version 1 that says it is `fileSize` bytes long,
// `headSize` of them its head.
std::string Start(std::uint64_t fileSize, std::uint64_t headSize) {
  std::string start("\x89KTL\r\n\x1a\n", 8);
  Put(start, 1, 4);
  Put(start, 2, 4);
  Put(start, fileSize, 8);
  Put(start, headSize, 8);
  return start;
}

// A file of `size` bytes that begins with `bytes` and holds nothing but a hole after them.
void WriteSparse(const std::string& name, const std::string& bytes, std::uint64_t size) {
  WriteBytes(name, bytes);
  ASSERT_EQ(truncate(name.c_str(), static_cast<off_t>(size)), 0);
}

std::string TallyError(const std::string& name, const std::string& reason) {
  return kCannotReadTally + "\n" + name + "\n" + reason + "\n";
}

// Feeds the FIFO `fifo` `first`, then `then` again and again up to `bytes` in all, and ends;
// or less, once the reader has gone. The bytes are made as they go, so that this process, and
// with it the child forked from it, stays small.
void Feed(const std::string& fifo, const std::string& first, const std::string& then,
          std::uint64_t bytes) {
  const int fd = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  std::uint64_t fed = 0;
  for (const std::string* piece = &first; fed < bytes; piece = &then) {
    const ssize_t n = write(fd, piece->data(), piece->size());
    if (n <= 0) break;  // EPIPE: the reader has gone
    fed += static_cast<std::uint64_t>(n);
  }
  close(fd);
}

TEST(HostileTally, RefusedByTheBytesThatTellInLittleMemory) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30, kFed = 64u << 20;
  signal(SIGPIPE, SIG_IGN);  // the child stops reading the FIFO early
  ScratchDir files, dir;     // the folder a run must leave as it was holds no huge file
  WriteSparse(files / "sparse.tally", Start(3 * kGiB, 3 * kGiB - 4), 3 * kGiB);
  const std::string fifo = files / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string tally;
    std::string first, then;  // what the FIFO is fed: first, then the other up to kFed bytes
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"endless zeros", "/dev/zero", "", "", "集計ファイルの形式ではありません。"},
      {"a log through a pipe", fifo, WideLog(1000), WideLog(1000),
       "集計ファイルの形式ではありません。"},
      {"a pipe whose start claims 3 GiB, then zeros", fifo, Start(3 * kGiB, 3 * kGiB - 4),
       std::string(1 << 20, '\0'), "ファイルが壊れています。"},
      {"a sparse file whose start claims its 3 GiB", files / "sparse.tally", "", "",
       "ファイルが壊れています。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildOptions options;
    if (c.tally == fifo)
      options.whileRunning = [&](pid_t, const std::atomic<bool>&) {
        Feed(fifo, c.first, c.then, kFed);
      };
    // Far more than the run needs: a reader that holds what it reads fails here, not the
    // machine. (The sanitizer's shadow memory needs more address space than any limit allows.)
    if (!kSanitizedBuild) options.memoryLimit = std::uint64_t{1} << 30;
    const ChildOutcome run =
        ExpectFailure(dir.path(), {"--tally", c.tally, "--report", dir / "r.html", "--all"},
                      options, TallyError(c.tally, c.reason));
    PrintPeak(c.name, run);
    ExpectPeakAtMostMiB(run, 32, c.name);
  }
}

// A tally whose head holds a text that the memory the run may take cannot hold is refused with
// the tally's message and the system's reason.
TEST(HostileTally, ATextBeyondTheMemoryIsTheTallysReadError) {
  if (!MemoryLimitsHold()) GTEST_SKIP() << "the emulator keeps the memory limit from the program";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than any limit allows";
#endif
  constexpr std::uint64_t kText = std::uint64_t{384} << 20, kSize = kText + 4096;
  std::string head = Start(kSize, kSize - 4);
  Put(head, 1, 4);                              // flags: the target can be searched
  Put(head, 2, 4);                              // two lists
  Put(head, 0, 8);                              // the total
  for (int i = 0; i < 5; ++i) Put(head, 0, 8);  // the names of both lists; target, shown, excluded
  Put(head, kText, 8);                          // the first stamp
  ScratchDir files, dir;
  WriteSparse(files / "big.tally", head, kSize);
  ChildOptions limited;
  limited.memoryLimit = std::uint64_t{256} << 20;
  ExpectFailure(dir.path(), {"--tally", files / "big.tally", "--report", dir / "r.html", "--all"},
                limited, FileError(kCannotReadTally, files / "big.tally", ENOMEM));
}

}  // namespace
}  // namespace kerno::test
