#pragma once

#include <string>
#include <vector>

namespace kerno::test {

// What one run of the kerno-batch executable left behind.
struct BatchOutcome {
  int status = -1;  // exit status; 128 + the signal number when a signal ended it
  std::string out;
  std::string err;
};

// Runs kerno-batch with `args` in the folder `dir` (the current one when empty). LC_ALL is
// set to C so that the names sort by the fallback collation whatever the caller's locale,
// and the system's reasons in the messages are the untranslated ones.
BatchOutcome RunBatch(const std::vector<std::string>& args, const std::string& dir = "");

}  // namespace kerno::test
