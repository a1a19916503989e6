#include "engine/read/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/entry_points.h"

namespace kerno {

LogFile::LogFile(const std::string& name) : name_(name) {
  auto fail = [&](int error) {
    throw RunError(RunError::Kind::FileError,
                   std::string(kCannotOpenLog) + "\n" + name + "\n" + std::strerror(error));
  };
  fd_ = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) fail(errno);
  if (fstat(fd_, &status_) != 0) {
    const int error = errno;
    close(fd_);
    fail(error);
  }
  if (S_ISDIR(status_.st_mode)) {
    close(fd_);
    fail(EISDIR);
  }
}

LogFile::~LogFile() {
  if (fd_ >= 0) close(fd_);
}

void ThrowLogReadError(const std::string& name, const std::string& reason) {
  throw RunError(RunError::Kind::FileError,
                 std::string(kLogReadFailed) + "\n" + name + "\n" + reason);
}

}  // namespace kerno
