// A stop is a stop at any moment: SIGINT, SIGTERM or SIGHUP end kerno-batch by that signal
// wherever the run is, and until the rename that commits the report they leave the folder as
// it was: the earlier report byte for byte, no temporary file, no summary. The points after the
// reading are reached by a preloaded library that raises the signal there; the waits (a quiet
// FIFO log or tally, a FIFO report that no one reads, a line or a tally's text that never
// ends) get the signal once the child is seen waiting. Nothing is timed: a run that does not stop
// is killed at a generous limit.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/faults/fault_runs.h"
#include "tests/support/child_process.h"
#include "tests/support/folder_snapshot.h"
#include "tests/support/scratch_dir.h"

namespace kerno::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Where the bug would wait for ever, the run is given this long.
constexpr auto kGenerous = std::chrono::seconds(60);

// Runs kerno-batch and checks that `signal` ended it and that the folder is as it was.
void ExpectStopped(const fs::path& dir, const std::vector<std::string>& args, ChildOptions options,
                   int signal) {
  const FolderSnapshot before = SnapshotOf(dir);
  options.timeout = kGenerous;
  const ChildOutcome run = RunBatch(args, options);
  EXPECT_FALSE(run.timedOut) << "the run did not stop";
  EXPECT_EQ(run.status, 128 + signal) << run.err;
  EXPECT_EQ(run.out, "") << "a stopped run printed a summary";
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(SnapshotOf(dir), before);
}

// Waits, up to the generous limit, until `done` holds or the child has ended.
bool WaitFor(const std::atomic<bool>& ended, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kGenerous;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// Whether the process `pid` holds `file` open. (std::filesystem does not compare FIFOs.)
bool HoldsOpen(pid_t pid, const std::string& file) {
  struct stat wanted {};
  if (stat(file.c_str(), &wanted) != 0) return false;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    struct stat held {};
    if (stat(entry.path().c_str(), &held) == 0 && held.st_dev == wanted.st_dev &&
        held.st_ino == wanted.st_ino)
      return true;
  }
  return false;
}

TEST(Stop, AStopAfterTheReadingLeavesTheEarlierReport) {
  ScratchDir dir;
  WriteBytes(dir / "access.log", WideLog(20000));
  WriteBytes(dir / "r.html", kEarlierReport);
  WriteBytes(dir / "r.json", "the earlier JSON\n");
  WriteBytes(dir / "r.tally", "the earlier tally\n");
  // Every output of a run is kept, not the report alone.
  std::vector<Mode> modes = kModes;
  modes.push_back({"all contents with JSON and a saved tally",
                   {"--all", "--top", "all", "--json", "r.json", "--save-tally", "r.tally"}});
  struct Point {
    const char* at;
    int signal;
  };
  // Ranking, writing the report, and its last step before the rename.
  const std::vector<Point> points = {
      {"after-read", SIGTERM}, {"report-write", SIGINT}, {"report-sync", SIGHUP}};
  for (const Point& point : points) {
    for (const Mode& mode : modes) {
      for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(std::string(point.at) + ", " + mode.name + ", jobs " + jobs);
        ChildOptions options = InFolder(dir.path().string());
        options.env = {"LD_PRELOAD=" KERNO_STOP_AT_LIB, std::string("KERNO_STOP_AT=") + point.at,
                       "KERNO_STOP_SIGNAL=" + std::to_string(point.signal),
                       "ASAN_OPTIONS=verify_asan_link_order=0"};
        std::vector<std::string> args = Args("access.log", "r.html", mode);
        args.insert(args.end(), {"--jobs", jobs});
        ExpectStopped(dir.path(), args, options, point.signal);
      }
    }
  }
}

// The rename is the point of no return: a stop after it finds the report replaced, and ends
// the process by the signal without a summary.
TEST(Stop, AStopAfterTheRenameFindsTheReportReplaced) {
  ScratchDir dir;
  WriteBytes(dir / "access.log", WideLog(2000));
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    const ChildOutcome whole = RunBatch(Args("access.log", "r.html", mode), InFolder(dir.path()));
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string report = ReadBytes(dir / "r.html");
    WriteBytes(dir / "r.html", kEarlierReport);
    ChildOptions options = InFolder(dir.path().string());
    options.env = {"LD_PRELOAD=" KERNO_STOP_AT_LIB, "KERNO_STOP_AT=after-commit",
                   "KERNO_STOP_SIGNAL=" + std::to_string(SIGTERM),
                   "ASAN_OPTIONS=verify_asan_link_order=0"};
    const ChildOutcome stopped = RunBatch(Args("access.log", "r.html", mode), options);
    EXPECT_EQ(stopped.status, 128 + SIGTERM);
    EXPECT_EQ(stopped.out, "");
    EXPECT_EQ(ReadBytes(dir / "r.html"), report);
  }
}

// A kill is not heard: the files are left as they are at that moment. Before the commit the
// earlier outputs stay, and where the file system makes unnamed temporary files nothing else is
// left either. A hidden temporary that a kill does leave (where the file system makes none
// unnamed, or between the link under a hidden name and the rename) is removed by the next run
// that writes an output in the folder.
TEST(Stop, AKillLeavesNoTemporaryFileBehind) {
  ScratchDir dir;
  WriteBytes(dir / "access.log", WideLog(20000));
  const std::vector<std::string> args = {"--log",  "access.log", "--report", "r.html",
                                         "--json", "r.json",     "--all"};
  const auto hidden = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().filename().string().starts_with(".kerno-"))
        names.push_back(entry.path().filename());
    return names;
  };
  struct Case {
    const char* at;
    bool unnamed;    // the file system makes unnamed temporary files
    bool leavesOne;  // the kill leaves a hidden temporary
  };
  const Case cases[] = {{"report-write", true, false},
                        {"report-sync", true, false},
                        {"report-link", true, true},
                        {"report-write", false, true},
                        {"report-sync", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.at) + (c.unnamed ? "" : ", named temporary files only"));
    WriteBytes(dir / "r.html", kEarlierReport);
    WriteBytes(dir / "r.json", "the earlier JSON\n");
    const FolderSnapshot before = SnapshotOf(dir.path());
    const std::string preload = c.unnamed ? "" : " " KERNO_NO_TMPFILE_LIB;
    ChildOptions options = InFolder(dir.path().string());
    options.env = {"LD_PRELOAD=" KERNO_STOP_AT_LIB + preload, std::string("KERNO_STOP_AT=") + c.at,
                   "KERNO_STOP_SIGNAL=" + std::to_string(SIGKILL),
                   "ASAN_OPTIONS=verify_asan_link_order=0"};
    options.timeout = kGenerous;
    const ChildOutcome killed = RunBatch(args, options);
    EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.err;
    EXPECT_EQ(ReadBytes(dir / "r.html"), kEarlierReport);
    EXPECT_EQ(hidden().empty(), !c.leavesOne);
    if (!c.leavesOne) {
      EXPECT_EQ(SnapshotOf(dir.path()), before);
    }

    options.env = {"LD_PRELOAD=" + preload, "ASAN_OPTIONS=verify_asan_link_order=0"};
    const ChildOutcome next = RunBatch(args, options);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(hidden(), std::vector<std::string>{});
  }
}

// The waits that a signal must end: each case starts the child, acts as the other end of its
// FIFO, and sends the signal once the child is seen waiting.
struct Wait {
  const char* name;
  enum class Fifo { Log, Report, Tally } fifo;  // which of the run's files the FIFO is
  std::function<void(pid_t, const std::atomic<bool>&, const std::string& fifo)> act;
};

// Opens the FIFO for writing once the child reads it, writes `bytes`, and sends SIGTERM while
// keeping the FIFO open and quiet until the child has ended.
void QuietAfter(const std::string& bytes, pid_t child, const std::atomic<bool>& ended,
                const std::string& fifo) {
  const int fd = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  kill(child, SIGTERM);
  WaitFor(ended, [] { return false; });
  close(fd);
}

// A few lines of a log.
void QuietWriter(pid_t child, const std::atomic<bool>& ended, const std::string& fifo) {
  QuietAfter(WideLog(3), child, ended, fifo);
}

// The first bytes of a tally's fixed start: the child waits for the rest.
void QuietTallyWriter(pid_t child, const std::atomic<bool>& ended, const std::string& fifo) {
  QuietAfter(std::string("\x89KTL\r\n\x1a\n\x01\0\0\0", 12), child, ended, fifo);
}

void NoWriter(pid_t child, const std::atomic<bool>& ended, const std::string& fifo) {
  EXPECT_TRUE(WaitFor(ended, [&] { return HoldsOpen(child, fifo); }));
  kill(child, SIGTERM);
}

// The report FIFO has no reader: the child waits to open it once it has opened the log.
void NoReader(pid_t child, const std::atomic<bool>& ended, const std::string& fifo) {
  const std::string log = (fs::path(fifo).parent_path() / "access.log").string();
  EXPECT_TRUE(WaitFor(ended, [&] { return HoldsOpen(child, log); }));
  kill(child, SIGTERM);
}

// The report FIFO has a reader that never reads: the child waits once the FIFO is full.
void ReaderThatDoesNotRead(pid_t child, const std::atomic<bool>& ended, const std::string& fifo) {
  const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  const int capacity = fcntl(fd, F_GETPIPE_SZ);
  EXPECT_TRUE(WaitFor(ended, [&] {
    int held = 0;
    return ioctl(fd, FIONREAD, &held) == 0 && held >= capacity;
  }));
  kill(child, SIGTERM);
  WaitFor(ended, [] { return false; });
  close(fd);
}

// Feeds the FIFO `first`, then bytes without a line end, far more than any log's line or any
// tally's text, and sends the signal once 32 MiB are in; the child must stop while it reads
// rather than at the end.
void Endless(const std::string& first, pid_t child, const std::atomic<bool>& ended,
             const std::string& fifo) {
  constexpr std::uint64_t kSignalAt = 32u << 20, kMost = 2u << 30;
  const int fd = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  const std::string piece(1 << 20, 'x');
  std::uint64_t fed = 0;
  bool signalled = false;
  while (!ended && fed < kMost) {
    const ssize_t n = write(fd, piece.data(), piece.size());
    if (n <= 0) break;  // EPIPE: the child has gone
    fed += static_cast<std::uint64_t>(n);
    if (!signalled && fed >= kSignalAt) {
      kill(child, SIGTERM);
      signalled = true;
    }
  }
  close(fd);
  EXPECT_LT(fed, kMost) << "the child read everything before it stopped";
}

// One line that never ends.
void EndlessLine(pid_t child, const std::atomic<bool>& ended, const std::string& fifo) {
  Endless("", child, ended, fifo);
}

// A tally whose head holds a stamp of a TiB (a line that long would give one), which never
// comes to its end.
void EndlessTallyText(pid_t child, const std::atomic<bool>& ended, const std::string& fifo) {
  constexpr std::uint64_t kTiB = std::uint64_t{1} << 40;
  std::string head("\x89KTL\r\n\x1a\n", 8);
  const auto put = [&](std::uint64_t v, std::size_t bytes) {
    head.append(reinterpret_cast<const char*>(&v), bytes);
  };
  put(1, 4);         // the version
  put(2, 4);         // all contents
  put(4 * kTiB, 8);  // the file's size
  put(2 * kTiB, 8);  // the head's size
  put(1, 4);         // flags: the target can be searched
  put(2, 4);         // two lists
  put(0, 8);         // the total
  put(0, 8);         // no names in either list
  put(0, 8);
  put(0, 8);  // no target, nor its shown form, nor an excluded text
  put(0, 8);
  put(0, 8);
  put(kTiB, 8);  // a first stamp of a TiB
  Endless(head, child, ended, fifo);
}

TEST(Stop, AStopEndsEveryWait) {
  // A child that stops reading must not end this process with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  using Fifo = Wait::Fifo;
  const std::vector<Wait> waits = {
      {"a FIFO log whose writer is quiet", Fifo::Log, QuietWriter},
      {"a FIFO log that no writer has opened", Fifo::Log, NoWriter},
      {"a FIFO report that no reader has opened", Fifo::Report, NoReader},
      {"a FIFO report whose reader does not read", Fifo::Report, ReaderThatDoesNotRead},
      {"one line that never ends", Fifo::Log, EndlessLine},
      {"a FIFO tally whose writer is quiet", Fifo::Tally, QuietTallyWriter},
      {"a FIFO tally that no writer has opened", Fifo::Tally, NoWriter},
      {"a tally's text that never ends", Fifo::Tally, EndlessTallyText},
  };
  for (const Wait& wait : waits) {
    for (const Mode& mode : {kModes[1], kModes[2]}) {
      SCOPED_TRACE(std::string(wait.name) + ", " + mode.name);
      ScratchDir dir;
      WriteBytes(dir / "access.log", WideLog(20000));
      WriteBytes(dir / "r.html", kEarlierReport);
      const std::string fifo = dir / "pipe";
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      ChildOptions options = InFolder(dir.path().string());
      options.whileRunning = [&](pid_t child, const std::atomic<bool>& ended) {
        wait.act(child, ended, fifo);
      };
      std::vector<std::string> args = wait.fifo == Fifo::Report ? Args("access.log", "pipe", mode)
                                                                : Args("pipe", "r.html", mode);
      if (wait.fifo == Fifo::Tally) args[0] = "--tally";
      ExpectStopped(dir.path(), args, options, SIGTERM);
    }
  }
}

// A signal that the run was started with ignored, as nohup starts it with SIGHUP, stays
// ignored: the run goes on to its end.
TEST(Stop, AnIgnoredSignalStaysIgnored) {
  if (access("/usr/bin/nohup", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/nohup";
  ScratchDir dir;
  const std::string fifo = dir / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ChildOptions options = InFolder(dir.path().string());
  options.env = {"LC_ALL=C"};
  options.timeout = kGenerous;
  // The FIFO opens once the child reads it: nohup has made it kerno-batch by then. The signal
  // comes amid the log; had it stopped the run, the run would end by it.
  options.whileRunning = [&](pid_t child, const std::atomic<bool>&) {
    const int fd = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string lines = WideLog(3);
    EXPECT_EQ(write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    kill(child, SIGHUP);
    EXPECT_EQ(write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    close(fd);
  };
  const ChildOutcome run = RunChild(
      {"/usr/bin/nohup", BatchProgram(), "--log", "pipe", "--report", "r.html", "--all"}, options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out.ends_with("の間でTOTALで  6 件のアクセスがありました。\n")) << run.out;
}

}  // namespace
}  // namespace kerno::test
