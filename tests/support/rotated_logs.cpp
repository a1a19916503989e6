#include "tests/support/rotated_logs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "tests/support/child_process.h"

namespace kerno::test {

std::string ServerLines(std::uint64_t first, std::uint64_t count) {
  static const char* const kHosts[] = {"a.b.example.com", "c.example.com", "d.example.jp",
                                       "192.168.10.5",    "localhost",     "x.y.z.example.net"};
  static const char* const kPaths[] = {"/",          "/index.html", "/news.html?id=1&x=<b>",
                                       "/img/a.gif", "/docs/a.pdf", "/style.css",
                                       "/photo.JPG", "/b.html"};
  static const char* const kMonths[] = {"May", "Jun", "Jul", "Aug"};
  std::string lines;
  for (std::uint64_t i = first; i < first + count; ++i) {
    // A multiplicative hash of the number decides the line's parts.
    const std::uint64_t h = (i + 1) * 0x9E3779B97F4A7C15u;
    const std::uint64_t minutes = i;
    const std::uint64_t day = minutes / 1440;
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%02u/%s/2024:%02u:%02u:00 +0900",
                  static_cast<unsigned>(day % 28 + 1), kMonths[(day / 28) % 4],
                  static_cast<unsigned>(minutes / 60 % 24), static_cast<unsigned>(minutes % 60));
    // Each part takes the hash from another bit on, so that host, path and status vary apart. The
    // size, h >> 50, is at most 16383.
    lines += std::string(kHosts[(h >> 11) % std::size(kHosts)]) + " - - [" + stamp + "] \"GET " +
             kPaths[(h >> 23) % std::size(kPaths)] + " HTTP/1.0\" " +
             ((h >> 37) % 11 == 0 ? "404 -" : "200 " + std::to_string(h >> 50));
    lines += (h >> 41) % 7 == 0 ? "\r\n" : "\n";
  }
  return lines;
}

const char* EndingOf(Compressor compressor) {
  switch (compressor) {
    case Compressor::Gzip:
      return ".gz";
    case Compressor::Zstd:
      return ".zst";
    case Compressor::Xz:
      return ".xz";
    case Compressor::Bzip2:
      return ".bz2";
  }
  return "";
}

void Compress(const std::string& name, Compressor compressor) {
  std::vector<std::string> argv;
  switch (compressor) {
    case Compressor::Gzip:
      // With -n the header holds no name or time, so equal input gives equal files.
      argv = {"/usr/bin/gzip", "-n", name};
      break;
    case Compressor::Zstd:
      // zstd keeps its input unless given --rm; the other three remove it by themselves.
      argv = {"/usr/bin/zstd", "-q", "--rm", name};
      break;
    case Compressor::Xz:
      argv = {"/usr/bin/xz", name};
      break;
    case Compressor::Bzip2:
      argv = {"/usr/bin/bzip2", name};
      break;
  }
  const ChildOutcome done = RunChild(argv);
  // A failure here returns from Compress only; the calling test runs on unless it checks for it.
  ASSERT_EQ(done.status, 0) << argv[0] << ": " << done.err;
}

}  // namespace kerno::test
