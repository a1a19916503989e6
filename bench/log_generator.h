#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kerno::bench {

enum class LogFormat { Common, Combined, Mixed };

struct LogShape {
  std::uint64_t bytes = 10u << 20;  // the log stops at the last whole line within this size
  std::uint64_t seed = 1;
  LogFormat format = LogFormat::Combined;
  std::uint32_t hosts = 100000;       // distinct hosts (at least 1), by a long-tailed law
  std::uint32_t paths = 30000;        // distinct paths before query strings
  std::uint32_t queryValues = 20000;  // distinct values of the query strings
  std::uint32_t maxStep = 2;          // seconds between two lines: 0 to maxStep
};

// Small, fast and the same on every platform: the log depends only on the shape.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint32_t Below(std::uint32_t n) {
    return static_cast<std::uint32_t>(((Next() >> 32) * n) >> 32);
  }
  bool Chance(std::uint32_t percent) { return Below(100) < percent; }

 private:
  std::uint64_t state_;
};

// Picks ranks 0..n-1 with probability falling as 1/(rank+1): a few items are very common and
// most are rare, as hosts and pages are in a real log.
class LongTail {
 public:
  explicit LongTail(std::uint32_t n);
  std::uint32_t Pick(Random& random) const;

 private:
  std::vector<double> cumulative_;
};

// Writes a realistic access log: many hosts (names and IPv4 addresses) and paths with a long
// tail, images, 404s with and without a size, query strings, other methods, a few requests
// without a protocol and a few CP932 (Japanese) bytes in paths and referrers.
class LogGenerator {
 public:
  explicit LogGenerator(const LogShape& shape);
  // Writes the whole log; false when a write failed.
  bool Write(std::FILE* out);

 private:
  void AppendLine(std::string& out);
  void AppendStamp(std::string& out);
  void AppendPath(std::string& out);
  void AppendReferrer(std::string& out);

  LogShape shape_;
  Random random_;
  std::vector<std::string> hosts_;
  std::vector<std::string> paths_;
  LongTail hostTail_;
  LongTail pathTail_;
  LongTail queryTail_;
  std::uint32_t day_ = 0;  // days since 01/Jan/2024
  std::uint32_t second_ = 8 * 3600;
};

}  // namespace kerno::bench
