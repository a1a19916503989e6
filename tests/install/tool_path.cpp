/*
 * Finds programs on PATH and runs them as child processes from an argument list, with no shell
 * between, so blanks and quotes in arguments need no quoting.
 */
#include "tests/install/tool_path.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace kerno::test {

std::string ToolPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    // An empty entry means the current folder: "/bin::/usr/bin" is searched as "/bin", "." and
    // "/usr/bin".
    const std::string candidate = std::string(folder.empty() ? "." : folder) + "/" + name;
    if (std::filesystem::is_regular_file(candidate) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    // Tested only after the candidate, as the last folder has no colon behind it.
    if (colon == std::string_view::npos) return "";
    folders.remove_prefix(colon + 1);
  }
}

ChildOutcome RunTool(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {program.find('/') != std::string::npos ? program
                                                                          : ToolPath(program)};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunChild(argv);
}

ChildOutcome RunWithoutDisplay(const std::string& program, const std::vector<std::string>& args) {
  // env becomes the program, so the outcome is the program's own. QT_QPA_PLATFORM goes too, since
  // it could name a platform that needs no display.
  std::vector<std::string> envArgs = {"-u", "DISPLAY",         "-u",   "WAYLAND_DISPLAY",
                                      "-u", "QT_QPA_PLATFORM", program};
  envArgs.insert(envArgs.end(), args.begin(), args.end());
  return RunTool("env", envArgs);
}

}  // namespace kerno::test
