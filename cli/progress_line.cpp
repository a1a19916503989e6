#include "cli/progress_line.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kerno {

std::string ProgressText(std::uint64_t bytesRead, std::uint64_t bytesTotal) {
  char text[48];
  if (bytesTotal == 0 || bytesRead > bytesTotal) {
    std::snprintf(text, sizeof text, " %.1f MiB", static_cast<double>(bytesRead) / (1 << 20));
  } else {
    // Wide enough that no byte count overflows; rounded down, so 100% means all of it.
    const auto percent =
        static_cast<unsigned>(static_cast<unsigned __int128>(bytesRead) * 100 / bytesTotal);
    std::snprintf(text, sizeof text, " %u%%", percent);
  }
  return text;
}

ProgressLine::ProgressLine(int fd, std::chrono::steady_clock::duration interval)
    : fd_(fd),
      interval_(interval),
      nextUpdate_(std::chrono::steady_clock::now().time_since_epoch().count()) {}

void ProgressLine::Progress(std::uint64_t bytesRead, std::uint64_t bytesTotal) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  if (now < nextUpdate_.load(std::memory_order_relaxed)) return;
  // Another worker is already writing an update: this one would be stale anyway.
  std::unique_lock<std::mutex> hold(lock_, std::try_to_lock);
  if (!hold.owns_lock() || finished_) return;
  nextUpdate_.store(now + interval_.count(), std::memory_order_relaxed);

  const std::string text = ProgressText(bytesRead, bytesTotal);
  // Blanks cover what is left of a longer text shown before.
  const std::size_t pad = shownWidth_ > text.size() ? shownWidth_ - text.size() : 0;
  Write("\r" + text + std::string(pad, ' '));
  shownWidth_ = text.size() + pad;
}

void ProgressLine::Notice(const std::string& line) {
  std::lock_guard<std::mutex> hold(lock_);
  if (finished_) return;
  Write("\r" + line + std::string(shownWidth_ > line.size() ? shownWidth_ - line.size() : 0, ' ') +
        "\n");
  shownWidth_ = 0;
}

void ProgressLine::Finish() {
  std::lock_guard<std::mutex> hold(lock_);
  if (finished_) return;
  finished_ = true;
  if (shownWidth_ > 0) Write("\r" + std::string(shownWidth_, ' ') + "\r");
}

void ProgressLine::Write(const std::string& text) {
  // The line only informs: a terminal that cannot take it must not fail the run.
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd_, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      return;
    }
  }
}

}  // namespace kerno
