#pragma once

#include <filesystem>
#include <string>

namespace kerno::test {

// `text` as one word for sh: in single quotes, each quote in it closed, escaped and reopened.
std::string Quoted(const std::string& text);

// How a sh command ended, and what it printed on standard output.
struct ShellOutcome {
  int status = -1;  // exit status; 128 + the signal number when a signal ended it
  std::string out;
};

// Runs `command` with sh; its standard error is the caller's unless the command redirects it.
ShellOutcome Shell(const std::string& command);

// Whether `name` is a program on PATH.
bool HaveTool(const std::string& name);

// The whole file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& name);

}  // namespace kerno::test
