#include "engine/read/log_format.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kerno {

namespace {

bool StartsWith(std::string_view head, std::string_view magic) {
  return head.substr(0, magic.size()) == magic;
}

}  // namespace

LogFormat FormatOfHead(std::string_view head) {
  using namespace std::string_view_literals;
  if (StartsWith(head, "\x1f\x8b"sv)) return LogFormat::Gzip;
  // A zstd frame, or a skippable frame (magic 0x184D2A50 to 0x184D2A5F) before one.
  if (StartsWith(head, "\x28\xb5\x2f\xfd"sv)) return LogFormat::Zstd;
  if (head.size() >= 4 && (static_cast<unsigned char>(head[0]) & 0xf0) == 0x50 &&
      head.substr(1, 3) == "\x2a\x4d\x18"sv)
    return LogFormat::Zstd;
  if (StartsWith(head, "\xfd\x37\x7a\x58\x5a\x00"sv)) return LogFormat::Xz;
  if (StartsWith(head, std::string_view(kTallyMagic, sizeof kTallyMagic))) return LogFormat::Tally;
  // "BZh", the block size '1' to '9', then the magic of a first block or of the stream's end.
  // That is plain text, and all ten bytes are needed before a text log is taken for bzip2.
  if (head.size() >= 10 && StartsWith(head, "BZh"sv) && head[3] >= '1' && head[3] <= '9' &&
      (head.substr(4, 6) == "\x31\x41\x59\x26\x53\x59"sv ||
       head.substr(4, 6) == "\x17\x72\x45\x38\x50\x90"sv))
    return LogFormat::Bzip2;
  return LogFormat::Plain;
}

LogFormat FormatOfFile(const LogFile& log) {
  char head[kFormatHeadSize];
  std::size_t held = 0;
  while (held < sizeof head) {
    const ssize_t got = pread(log.fd(), head + held, sizeof head - held, static_cast<off_t>(held));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ThrowLogReadError(log.name(), std::strerror(errno));
    if (got == 0) break;
    held += static_cast<std::size_t>(got);
  }
  return FormatOfHead(std::string_view(head, held));
}

}  // namespace kerno
