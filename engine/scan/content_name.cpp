#include "engine/scan/content_name.h"

#include <cstdint>

#include "base/text/cp932.h"
#include "engine/messages.h"
#include "engine/scan/scan_path.h"

#if KERNO_SCAN_X86
#include <emmintrin.h>
#else
#include "engine/scan/byte_words.h"
#endif

namespace kerno {

namespace {

// Whether the path holds a dot. A path is short and the line goes on after it (" HTTP/" at
// least): one of up to 32 bytes, within a line that holds 32 bytes from its start, is searched
// by two loads (four words without SSE2) and no loop. The library's search costs more in its call
// than in its work on so few bytes, and its loop's end is as hard to foresee as the path's length.
bool HasDot(std::string_view line, std::string_view path) {
  const char* p = path.data();
  if (path.size() <= 32 && line.data() + line.size() - p >= 32) {
#if KERNO_SCAN_X86
    const __m128i dot = _mm_set1_epi8('.');
    const auto dotsAt = [&](const char* at) {
      return static_cast<std::uint32_t>(_mm_movemask_epi8(
          _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), dot)));
    };
    const std::uint64_t dots = dotsAt(p) | (static_cast<std::uint64_t>(dotsAt(p + 16)) << 16);
#else
    const std::uint64_t dots = byte_words::EqualMask<4>(p, '.');
#endif
    return (dots & ((std::uint64_t{1} << path.size()) - 1)) != 0;
  }
  return path.find('.') != std::string_view::npos;
}

}  // namespace

const std::string& MainPageNameBytes() {
  static const std::string bytes = *EncodeCp932(kMainPageName);
  return bytes;
}

bool IsMainPage(const SearchTerm& term) {
  return term.matchable && term.bytes == MainPageNameBytes();
}

std::string_view ContentName(std::string_view line, const LineScan& scan) {
  // The path: after "GET " up to the blank of " HTTP/", when there is anything between them.
  if (scan.get == kNoPos || scan.http == kNoPos || scan.http <= scan.get + 4) return {};
  const std::string_view path(line.data() + scan.get + 4, scan.http - (scan.get + 4));
  if (path.size() == 1 && path[0] == '/') return MainPageNameBytes();
  if (!HasDot(line, path)) return {};
  return path;
}

}  // namespace kerno
