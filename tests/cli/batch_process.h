#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kerno::test {

// What one run of the kerno-batch executable left behind.
struct BatchOutcome {
  int status = -1;  // exit status; 128 + the signal number when a signal ended it
  std::string out;
  std::string err;
};

// Where a run of kerno-batch takes its input and puts its errors.
struct BatchIo {
  std::string dir;                        // working folder; the current one when empty
  std::string stdinFile;                  // standard input read from this file
  std::optional<std::string> stdinBytes;  // or these bytes fed through a pipe
  // stderr on a pseudo-terminal in raw mode, so that its bytes arrive as written.
  bool stderrTerminal = false;
};

// Runs kerno-batch with `args`. LC_ALL is set to C so that the names sort by the fallback
// collation whatever the caller's locale, and the system's reasons in the messages are the
// untranslated ones. Without stdin settings the child inherits the caller's standard input.
BatchOutcome RunBatch(const std::vector<std::string>& args, const BatchIo& io);

// The same in the folder `dir` (the current one when empty).
BatchOutcome RunBatch(const std::vector<std::string>& args, const std::string& dir = "");

}  // namespace kerno::test
