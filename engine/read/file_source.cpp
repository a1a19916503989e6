#include "engine/read/file_source.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kerno {

FileSource::FileSource(const LogFile& log, std::string head, std::function<void()> interrupted)
    : log_(log), head_(std::move(head)), interrupted_(std::move(interrupted)) {
  consumed_ = head_.size();
}

std::size_t FileSource::Read(char* into, std::size_t n) {
  if (headUsed_ < head_.size()) {
    const std::size_t k = std::min(n, head_.size() - headUsed_);
    std::memcpy(into, head_.data() + headUsed_, k);
    headUsed_ += k;
    return k;
  }
  while (true) {
    WaitForData();
    const ssize_t got = read(log_.fd(), into, n);
    if (got >= 0) {
      consumed_ += static_cast<std::uint64_t>(got);
      return static_cast<std::size_t>(got);
    }
    if (errno != EINTR) ThrowLogReadError(log_.name(), std::strerror(errno));
    if (interrupted_) interrupted_();
  }
}

// The run is asked whether it should stop before every read. A pipe whose writer is slow or
// quiet, or a FIFO that no writer has opened yet, keeps a read waiting for a long time: the
// run is asked again every 200 ms, and at once when a signal ends the wait.
void FileSource::WaitForData() {
  if (interrupted_) interrupted_();
  if (log_.IsRegular()) return;
  pollfd wait{log_.fd(), POLLIN, 0};
  while (true) {
    const int ready = poll(&wait, 1, 200);
    if (ready > 0 || (ready < 0 && errno != EINTR)) return;  // the read tells what is wrong
    if (interrupted_) interrupted_();
  }
}

}  // namespace kerno
