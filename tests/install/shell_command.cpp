/*
 * Runs command lines through sh with popen and gathers what they print, Quoted being what lets
 * HaveTool pass any name to the command line as a single word.
 */
#include "shell_command.h"

#include <stdio.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>

namespace kerno::test {

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  // it's becomes 'it'\''s'; an empty text still gives '', an empty word.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

ShellOutcome Shell(const std::string& command) {
  ShellOutcome outcome;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.out.append(buffer, n);
  // Reading to the end comes first: closing earlier could end a command that is still writing by
  // SIGPIPE.
  const int status = pclose(pipe);
  if (status == -1) return outcome;
  // Signal 9 gives 137.
  outcome.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  return outcome;
}

bool HaveTool(const std::string& name) {
  return Shell("command -v " + Quoted(name) + " >/dev/null 2>&1").status == 0;
}

std::string ReadFile(const std::filesystem::path& name) {
  std::ifstream file(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace kerno::test
