#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace kerno::test {

// The full name of the program `name` as the shell would find it on PATH; empty when it is not
// installed.
std::string ToolPath(const std::string& name);

// Runs `program` (a name to find on PATH, or a full name with a slash) with `args`.
ChildOutcome RunTool(const std::string& program, const std::vector<std::string>& args);

// Runs `program` with `args` as a desktop session without a display would.
ChildOutcome RunWithoutDisplay(const std::string& program, const std::vector<std::string>& args);

}  // namespace kerno::test
