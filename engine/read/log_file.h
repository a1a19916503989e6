#pragma once

#include <sys/stat.h>

#include <string>

namespace kerno {

// One log file, opened for reading. Throws RunError with the log-open message when the file
// cannot be opened or is a folder.
class LogFile {
 public:
  explicit LogFile(const std::string& name);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }
  const struct stat& status() const { return status_; }
  bool IsRegular() const { return S_ISREG(status_.st_mode); }

 private:
  std::string name_;
  int fd_ = -1;
  struct stat status_ {};
};

// Throws RunError with the read-error message for the log `name`.
[[noreturn]] void ThrowLogReadError(const std::string& name, const std::string& reason);

}  // namespace kerno
