// kerno-make-log: writes a realistic access log of a given size for benchmarks and demos.
// The same options always give the same bytes.

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "bench/log_generator.h"

namespace {

// The defaults are spelled out by hand and must be kept equal to those of LogShape.
constexpr const char* kUsage =
    "usage: kerno-make-log [--size BYTES[K|M|G]] [--seed N] [--format common|combined|mixed]\n"
    "                      [--hosts N] [--paths N] [--query-values N] [--max-step SECONDS]\n"
    "                      [--output FILE]\n"
    "Writes the log to FILE, or to stdout. Defaults: --size 10M --seed 1 --format combined\n"
    "--hosts 100000 --paths 30000 --query-values 20000 --max-step 2.\n";

// Reads a whole decimal number, with an optional capital K, M or G when withUnit is set: "10M"
// gives 10 * 1048576 = 10485760. Signs, spaces, trailing characters and numbers beyond 64 bits are
// refused. On failure value may already be changed, as "12x" stores 12 first, so callers must not
// go on with it.
bool ParseNumber(std::string_view text, std::uint64_t& value, bool withUnit) {
  std::uint64_t scale = 1;
  if (withUnit && !text.empty()) {
    switch (text.back()) {
      case 'K':
        scale = 1ull << 10;
        break;
      case 'M':
        scale = 1ull << 20;
        break;
      case 'G':
        scale = 1ull << 30;
        break;
      default:
        break;
    }
    if (scale != 1) text.remove_suffix(1);
  }
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return false;
  value *= scale;
  return true;
}

// Accepts 1 to 50,000,000 and leaves value alone otherwise. Zero must not pass, since the
// generator's tables need at least one row.
bool ParseCount(std::string_view text, std::uint32_t& value) {
  std::uint64_t n = 0;
  if (!ParseNumber(text, n, false) || n == 0 || n > 50'000'000) return false;
  value = static_cast<std::uint32_t>(n);
  return true;
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "kerno-make-log: %s\n%s", message.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  kerno::bench::LogShape shape;
  std::string output;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // Options other than --help take a value, so this check comes before the name is looked at: an
    // unknown option in last place is reported as lacking a value.
    if (i + 1 >= argc) return UsageError(std::string(arg) + " needs a value");
    const std::string_view value = argv[++i];
    bool ok = true;
    if (arg == "--size") {
      ok = ParseNumber(value, shape.bytes, true);
    } else if (arg == "--seed") {
      ok = ParseNumber(value, shape.seed, false);
    } else if (arg == "--hosts") {
      ok = ParseCount(value, shape.hosts);
    } else if (arg == "--paths") {
      ok = ParseCount(value, shape.paths);
    } else if (arg == "--query-values") {
      ok = ParseCount(value, shape.queryValues);
    } else if (arg == "--max-step") {
      ok = ParseCount(value, shape.maxStep);
    } else if (arg == "--format") {
      if (value == "common") {
        shape.format = kerno::bench::LogFormat::Common;
      } else if (value == "combined") {
        shape.format = kerno::bench::LogFormat::Combined;
      } else if (value == "mixed") {
        shape.format = kerno::bench::LogFormat::Mixed;
      } else {
        ok = false;
      }
    } else if (arg == "--output") {
      output = value;
    } else {
      return UsageError("unknown option " + std::string(arg));
    }
    if (!ok) return UsageError("bad value for " + std::string(arg) + ": " + std::string(value));
  }

  // Opened before the generator builds its tables, so a path that cannot be opened fails at once.
  // Binary mode keeps line ends as written.
  std::FILE* out = output.empty() ? stdout : std::fopen(output.c_str(), "wb");
  if (out == nullptr) {
    std::perror(("kerno-make-log: " + output).c_str());
    return 1;
  }
  kerno::bench::LogGenerator generator(shape);
  const bool written = generator.Write(out);
  // The close comes first in the condition so that the file is closed even after a failed write,
  // and because closing can itself report lost data. Standard output stays open; Write has already
  // flushed it.
  if ((out != stdout && std::fclose(out) != 0) || !written) {
    std::fprintf(stderr, "kerno-make-log: cannot write %s\n",
                 output.empty() ? "to standard output" : output.c_str());
    return 1;
  }
  return 0;
}
