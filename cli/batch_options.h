#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/run_inputs.h"

namespace kerno {

enum class BatchMode { Analysis, Catalogue, RotationOrder, ListRotated, Help, Version };

// What one kerno-batch command line asks for: a catalogue reads only the run's setup; the
// rotation order only the names to put in order.
struct BatchOptions {
  BatchMode mode = BatchMode::Analysis;
  RunInputs run;
  bool quiet = false;              // nothing on standard output, and no progress line, on success
  std::vector<std::string> names;  // of --rotation-order, or the log of --list-rotated
};

// A command line that does not follow the usage; what() says what is wrong.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The option list printed by --help and after a usage error.
extern const char* const kBatchUsage;

// The log name that stands for standard input.
inline constexpr const char* kStdinLogName = "/dev/stdin";

// Parses the arguments after the program name. Each option's value is the next argument,
// whatever it holds, so a target may begin with "-". A missing --log or --report leaves the
// name empty: the run's own guards and file errors then speak to the user. The --log and
// --tally options name the run's sources in their order, read one after another as one log;
// "--log -" reads standard input; --rotated names a log and the logs its rotation made.
// --rotation-order takes every argument after it as a name, --list-rotated the one after it.
BatchOptions ParseBatchOptions(std::span<const std::string_view> args);

}  // namespace kerno
