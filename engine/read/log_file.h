#pragma once

#include <sys/stat.h>

#include <string>

#include "engine/messages.h"  // kShortenedWhileRead
#include "engine/run_error.h"

namespace kerno {

// One log file, opened for reading. Throws RunError with the log-open message when the file
// cannot be opened or is a folder, and ThrowLogIsTally for a plain file that is a saved tally.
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
  // Whether a regular file now holds fewer bytes than when it was opened, as after a rotation
  // that truncates it in place. A pipe or a device never does.
  bool BecameShorter() const;

 private:
  std::string name_;
  int fd_ = -1;
  struct stat status_ {};
};

// Throws RunError with the read-error message for the log `name`.
[[noreturn]] void ThrowLogReadError(const std::string& name, const std::string& reason);

// Throws RunError(FileError) with kLogIsTally and the name: the log `name` is a saved tally.
[[noreturn]] void ThrowLogIsTally(const std::string& name);

// A read error because memory or threads ran out: a run with fewer workers may not meet it.
class ResourceShortage : public RunError {
 public:
  using RunError::RunError;
};

// Throws ResourceShortage with the read-error message for the log `name`.
[[noreturn]] void ThrowResourceShortage(const std::string& name, const std::string& reason);

}  // namespace kerno
