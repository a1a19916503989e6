#include "engine/read/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/messages.h"
#include "engine/read/log_format.h"

namespace kerno {

namespace {

std::string LogReadMessage(const std::string& name, const std::string& reason) {
  return std::string(kLogReadFailed) + "\n" + name + "\n" + reason;
}

}  // namespace

LogFile::LogFile(const std::string& name) : name_(name) {
  auto fail = [&](int error) {
    throw RunError(RunError::Kind::FileError,
                   std::string(kCannotOpenLog) + "\n" + name + "\n" + std::strerror(error));
  };
  // A FIFO that no writer has opened yet would hold the opening until one does, where no
  // request to stop reaches it: it is opened at once, and its reading waits for the writer.
  fd_ = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) fail(errno);
  const int flags = fcntl(fd_, F_GETFL);
  if (fstat(fd_, &status_) != 0 || flags < 0 || fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    close(fd_);
    fail(error);
  }
  if (S_ISDIR(status_.st_mode)) {
    close(fd_);
    fail(EISDIR);
  }
  // A saved tally named as a log would count nothing: it is refused before any work, with
  // what to do instead. A stream says what it is once it is read (OpenByteSource).
  if (IsRegular()) {
    try {
      if (FormatOfFile(*this) == LogFormat::Tally) ThrowLogIsTally(name);
    } catch (...) {
      close(fd_);
      throw;
    }
  }
}

LogFile::~LogFile() {
  if (fd_ >= 0) close(fd_);
}

bool LogFile::BecameShorter() const {
  struct stat now {};
  return IsRegular() && fstat(fd_, &now) == 0 && now.st_size < status_.st_size;
}

void ThrowLogReadError(const std::string& name, const std::string& reason) {
  throw RunError(RunError::Kind::FileError, LogReadMessage(name, reason));
}

void ThrowLogIsTally(const std::string& name) {
  throw RunError(RunError::Kind::FileError, std::string(kLogIsTally) + "\n" + name);
}

void ThrowResourceShortage(const std::string& name, const std::string& reason) {
  throw ResourceShortage(RunError::Kind::FileError, LogReadMessage(name, reason));
}

}  // namespace kerno
