#include "engine/scan/host_key.h"

#include <cstdint>
#include <cstring>

#include "base/contract.h"
#include "engine/scan/line_scan.h"
#include "engine/scan/scan_path.h"

#if KERNO_SCAN_X86
#include <emmintrin.h>
#else
#include "engine/scan/byte_words.h"
#endif

namespace kerno {

namespace {

// The dots among the first 64 bytes of a line, as bits (bit i: byte i).
std::uint64_t DotsIn64(const char* p) {
#if KERNO_SCAN_X86
  const __m128i dot = _mm_set1_epi8('.');
  std::uint64_t dots = 0;
  for (int i = 0; i < 64; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    dots |= static_cast<std::uint64_t>(
                static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, dot))))
            << i;
  }
  return dots;
#else
  return byte_words::EqualMask<8>(p, '.');
#endif
}

// `bits` without its highest set bit (0 stays 0).
std::uint64_t WithoutHighest(std::uint64_t bits) {
  return bits & ~((std::uint64_t{1} << 63) >> __builtin_clzll(bits | 1));
}

// The key of a host of fewer than 64 bytes whose dots are the set bits of `dots`: the text after
// its third-last dot, the whole host with two or three labels, none without a dot.
std::string_view KeyFromDots(const char* line, std::size_t hostEnd, std::uint64_t dots) {
  if (dots == 0) return {};
  const std::uint64_t third = WithoutHighest(WithoutHighest(dots));
  const std::size_t start = third == 0 ? 0 : 64 - static_cast<std::size_t>(__builtin_clzll(third));
  return std::string_view(line + start, hostEnd - start);
}

}  // namespace

std::string_view MakeHostKey(std::string_view line, std::size_t hostEnd) {
  if (hostEnd == kNoPos) return {};
  KERNO_ASSERT(hostEnd <= line.size());
  // A "." is never the second byte of a two-byte character, so the dots can be found as
  // bytes. A host of under 64 bytes (nearly every one) on a line of 64 bytes or more (the
  // usual one) is searched by four 16-byte loads (eight words without SSE2), whatever its length,
  // with no loop to foresee. Any other from its end, with the library's search.
  if (hostEnd < 64 && line.size() >= 64)
    return KeyFromDots(line.data(), hostEnd,
                       DotsIn64(line.data()) & ((std::uint64_t{1} << hostEnd) - 1));
  const char* host = line.data();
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
