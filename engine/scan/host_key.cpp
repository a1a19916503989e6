#include "engine/scan/host_key.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "base/contract.h"
#include "engine/scan/line_scan.h"

namespace kerno {

namespace {

// The key for a host whose dots are the set bits of `dots` (bit i: byte i of the line).
std::string_view KeyFromDots(std::string_view line, std::size_t hostEnd, std::uint64_t dots) {
  if (dots == 0) return {};
  for (int kept = 0; kept < 2; ++kept) {
    dots &= ~(std::uint64_t{1} << (63 - __builtin_clzll(dots)));
    if (dots == 0) return line.substr(0, hostEnd);
  }
  const std::size_t third = static_cast<std::size_t>(63 - __builtin_clzll(dots));
  return line.substr(third + 1, hostEnd - third - 1);
}

}  // namespace

std::string_view MakeHostKey(std::string_view line, std::size_t hostEnd) {
  if (hostEnd == kNoPos) return {};
  KERNO_ASSERT(hostEnd <= line.size());
  // A "." is never the second byte of a two-byte character, so the dots can be found as
  // bytes. A host of up to 64 bytes (nearly every one) is searched by whole 16-byte loads,
  // as far as the line goes; a longer one from the end, with the library's search. On a line
  // of 64 bytes or more (the usual one) all 64 are loaded, whatever the host's length: the
  // loop then always runs as often, and its end is foreseen.
  const char* host = line.data();
  const std::size_t span =
      hostEnd <= 64 && line.size() >= 64 ? 64 : (hostEnd + 15) & ~std::size_t{15};
  if (span <= 64 && span <= line.size()) {
    const __m128i dot = _mm_set1_epi8('.');
    std::uint64_t dots = 0;
    for (std::size_t i = 0; i < span; i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(host + i));
      dots |= static_cast<std::uint64_t>(
                  static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, dot))))
              << i;
    }
    if (hostEnd < 64) dots &= (std::uint64_t{1} << hostEnd) - 1;
    return KeyFromDots(line, hostEnd, dots);
  }
  const char* from = host + hostEnd;
  for (int found = 0; found < 3; ++found) {
    const void* dot = memrchr(host, '.', static_cast<std::size_t>(from - host));
    if (dot == nullptr) return found == 0 ? std::string_view() : line.substr(0, hostEnd);
    from = static_cast<const char*>(dot);
  }
  return line.substr(static_cast<std::size_t>(from - host) + 1,
                     hostEnd - static_cast<std::size_t>(from - host) - 1);
}

}  // namespace kerno
