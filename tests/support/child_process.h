#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kerno::test {

// How one child is started. The child gets its arguments as a vector and never meets a shell.
struct ChildOptions {
  std::string dir;                           // working folder; the current one when empty
  std::vector<std::string> env;              // "NAME=value" entries added to (or replacing) ours
  std::optional<std::uint64_t> fileLimit;    // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored
  std::optional<std::uint64_t> memoryLimit;  // RLIMIT_AS in bytes, as `ulimit -v` sets it
  std::optional<uid_t> user;                 // run as this user and group (needs root)
  std::optional<gid_t> group;
  std::string input;                      // a file to read as standard input; /dev/null when empty
  std::optional<std::string> inputBytes;  // fed through a pipe as standard input instead
  std::string appendOutputTo;             // a file standard output is appended to, not collected
  bool removeOutputFile = false;  // that file removed once opened, as rm under a redirection
  // Standard error on a pseudo-terminal in raw mode, so that its bytes arrive as written.
  bool stderrTerminal = false;
  std::chrono::seconds timeout{300};
  std::string program;  // RunBatch runs this copy of kerno-batch instead of the built one
  // Called on a thread of its own once the child has started, to act on it while it runs (send
  // it a signal, feed or drain a FIFO): `ended` turns true once the child has closed its
  // outputs. RunChild waits for the call to return before it reaps the child.
  std::function<void(pid_t child, const std::atomic<bool>& ended)> whileRunning;
};

// Options that only set the working folder.
inline ChildOptions InFolder(const std::string& dir) {
  ChildOptions options;
  options.dir = dir;
  return options;
}

struct ChildOutcome {
  int status = -1;  // exit status; 128 + the signal number when a signal ended it
  bool timedOut = false;
  std::string out;
  std::string err;
  std::int64_t peakKiB = 0;  // the child's peak resident size, from wait4
};

// `argv` as a child is started with it. The tests of a cross build run under an emulator
// (qemu-user), and the kernel cannot start a program of the build's machine: such a program,
// given as argv[0] or to env or nohup, is started through the emulator too. Elsewhere `argv`.
std::vector<std::string> Startable(std::vector<std::string> argv);

// Whether a memory limit holds for the children: an emulator keeps it from the program it runs.
bool MemoryLimitsHold();

// Starts `argv` (argv[0] is the program's full name), collects both outputs and waits for it;
// a child that outlives the timeout is killed and reported as timed out.
ChildOutcome RunChild(const std::vector<std::string>& argv, const ChildOptions& options = {});

// Runs kerno-batch with `args`. LC_ALL is C and LANGUAGE empty, so that the names sort by the
// fallback collation whatever the caller's locale, and the system's reasons in the messages are
// the untranslated ones.
ChildOutcome RunBatch(const std::vector<std::string>& args, const ChildOptions& options = {});

// The built kerno-batch's full name.
std::string BatchProgram();

// Prints the child's peak resident size into the test output, for the memory figures.
void PrintPeak(std::string_view label, const ChildOutcome& outcome);

}  // namespace kerno::test
