#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/contract.h"
#include "engine/scan/candidate_filters.h"
#include "engine/scan/char_boundary.h"
#include "engine/scan/scan_path.h"
#include "engine/scan/word_filter.h"

// The scan of the log's lines: where the marker texts stand in a line. Positions are byte
// offsets in the line, kNoPos when the text does not occur. Every marker is ASCII and all but
// "GET " begin with a byte that is never the second byte of a two-byte character, so only
// "GET " and the typed texts need a character-boundary test.
namespace kerno {

inline constexpr std::size_t kNoPos = std::string_view::npos;

// Bytes that must be readable (any value) after the end of a block given to ScanBlock.
inline constexpr std::size_t kScanPadding = 64;

// The texts a reader looks for besides the fixed markers, as CP932 bytes. An empty exclude
// excludes nothing; a search with searchNeverMatches set matches no line. Neither text may
// hold a line end (a line never does): the runs turn such a text into one that matches no
// line before they scan, and the scan relies on it.
struct ScanTerms {
  std::string_view exclude;
  std::string_view search;
  bool searchNeverMatches = false;
};

struct LineScan {
  std::size_t hostEnd = kNoPos;  // " - - ": the host is the text before it
  std::size_t get = kNoPos;      // "GET "
  std::size_t http = kNoPos;     // " HTTP/"
  bool notFound = false;         // " 404 -" anywhere
  bool image = false;            // ".gif" or ".jpg", any ASCII case, after the start of "GET "
  bool excluded = false;         // the excluded text anywhere
  bool searched = false;         // the search text anywhere
};

// What each reader asks of a line. The readers skip the rest of a line as soon as it cannot
// count any more; Full scans every field of every line.
enum class ScanMode { Full, SingleContent, AllContents, Catalogue };

// The request path: everything after "GET " up to the blank of " HTTP/", query included;
// empty when the line has none.
inline std::string_view RequestPath(std::string_view line, const LineScan& scan) {
  if (scan.get == kNoPos || scan.http == kNoPos || scan.http <= scan.get + 4) return {};
  return line.substr(scan.get + 4, scan.http - (scan.get + 4));
}

// The day part of the line's time stamp: from the second character after " - - " (the
// sixth character of the line when it has no " - - ") up to the next ":"; empty when there
// is no ":" there.
std::string_view DateStamp(std::string_view line);

// All fields of one line (the line without its line end).
LineScan ScanLine(std::string_view line, const ScanTerms& terms);

struct BlockEnds {
  std::string_view first;  // the block's first line
  std::string_view last;   // the block's last line
  bool any = false;        // whether the block held a line at all
};

namespace scan_detail {

// Whether `text` stands at `at`, wholly before `end`: the bytes after a block's end may be
// anything, and a marker that runs into them is not in the line.
inline bool Matches(const char* at, const char* end, std::string_view text) {
  return static_cast<std::size_t>(end - at) >= text.size() &&
         std::memcmp(at, text.data(), text.size()) == 0;
}

inline bool IsImageExtension(const char* at) {
  std::uint32_t word;
  std::memcpy(&word, at, 4);
  word |= 0x20202000u;  // ASCII letters to lower case; the dot stays
  std::uint32_t gif, jpg;
  std::memcpy(&gif, ".gif", 4);
  std::memcpy(&jpg, ".jpg", 4);
  return word == gif || word == jpg;
}

// Calls found(at) for the candidates of `mask` from the lowest up, until it returns true.
template <class Found>
inline void FirstOf(const char* window, std::uint64_t mask, Found&& found) {
  for (; mask != 0; mask &= mask - 1)
    if (found(window + __builtin_ctzll(mask))) return;
}

// The body of ScanBlock, with the candidate filter as a parameter. The block is read in
// windows of 64 bytes whatever its lines; the candidates of each window go to the line they
// lie in, and a line end closes its line and starts the next. A field already found, or a line
// its reader has rejected, needs no more of its candidates.
template <ScanMode kMode, template <bool, bool> class Filter, class OnLine>
inline BlockEnds ScanLines(const char* begin, const char* end, const ScanTerms& terms,
                           OnLine& onLine) {
  constexpr bool kHost = kMode != ScanMode::Catalogue;
  constexpr bool kRequest = kMode != ScanMode::SingleContent;
  constexpr bool kExclude = kMode != ScanMode::Catalogue;
  constexpr bool kSearch = kMode == ScanMode::Full || kMode == ScanMode::SingleContent;
  constexpr bool kEarlyExit = kMode != ScanMode::Full;

  const bool excludeOn = kExclude && !terms.exclude.empty();
  const bool searchOn = kSearch && !terms.search.empty() && !terms.searchNeverMatches;
  const unsigned excludeFirst = excludeOn ? static_cast<unsigned char>(terms.exclude[0]) : 0x100;
  const unsigned searchFirst = searchOn ? static_cast<unsigned char>(terms.search[0]) : 0x100;

  const Filter<kHost, kRequest> candidates(excludeOn ? terms.exclude : std::string_view(),
                                           searchOn ? terms.search : std::string_view());

  BlockEnds ends;
  const char* line = begin;
  const char* lineFeedAfterCr = nullptr;  // a '\n' here completes the CR LF that ended a line
  LineScan scan;
  bool rejected = false;
  const auto pos = [&](const char* at) { return static_cast<std::size_t>(at - line); };

  // Looks for the fields in the candidates `in` of the current line.
  const auto scanPart = [&](const char* window, const auto& c, std::uint64_t in) {
    if (kHost && scan.hostEnd == kNoPos && (c.template Of<kHostEndCandidate>() & in) != 0) {
      FirstOf(window, c.template Of<kHostEndCandidate>() & in, [&](const char* at) {
        if (!Matches(at, end, " - - ")) return false;
        scan.hostEnd = pos(at);
        return true;
      });
    }
    if (kRequest) {
      if (!scan.notFound && (c.template Of<kNotFoundCandidate>() & in) != 0) {
        FirstOf(window, c.template Of<kNotFoundCandidate>() & in, [&](const char* at) {
          if (!Matches(at, end, " 404 -")) return false;
          scan.notFound = true;
          return true;
        });
        if (kEarlyExit && scan.notFound) return rejected = true;
      }
      if (scan.get == kNoPos && (c.template Of<kGetCandidate>() & in) != 0) {
        FirstOf(window, c.template Of<kGetCandidate>() & in, [&](const char* at) {
          if (!Matches(at, end, "GET ") || !IsCharStart(line, pos(at))) return false;
          scan.get = pos(at);
          return true;
        });
      }
      if (scan.http == kNoPos && (c.template Of<kHttpCandidate>() & in) != 0) {
        FirstOf(window, c.template Of<kHttpCandidate>() & in, [&](const char* at) {
          if (!Matches(at, end, " HTTP/")) return false;
          scan.http = pos(at);
          return true;
        });
      }
      // An image extension counts only after the start of "GET ".
      if (scan.get != kNoPos && !scan.image && (c.template Of<kDotCandidate>() & in) != 0) {
        FirstOf(window, c.template Of<kDotCandidate>() & in, [&](const char* at) {
          if (pos(at) <= scan.get || end - at < 4 || !IsImageExtension(at)) return false;
          scan.image = true;
          return true;
        });
        if (kEarlyExit && scan.image) return rejected = true;
      }
    }
    if ((excludeOn || searchOn) && (c.template Of<kTextCandidate>() & in) != 0) {
      FirstOf(window, c.template Of<kTextCandidate>() & in, [&](const char* at) {
        const unsigned char byte = static_cast<unsigned char>(*at);
        if (byte == excludeFirst && !scan.excluded && Matches(at, end, terms.exclude) &&
            IsCharStart(line, pos(at)))
          scan.excluded = true;
        if (byte == searchFirst && !scan.searched && Matches(at, end, terms.search) &&
            IsCharStart(line, pos(at)))
          scan.searched = true;
        return (scan.excluded || !excludeOn) && (scan.searched || !searchOn);
      });
      if (kEarlyExit && scan.excluded) return rejected = true;
    }
    return false;
  };

  const auto endLine = [&](const char* at) {
    const std::string_view text(line, static_cast<std::size_t>(at - line));
    if (!ends.any) ends.first = text;
    ends.last = text;
    ends.any = true;
    if (!rejected) onLine(text, scan);
    scan = LineScan();
    rejected = false;
  };

  for (const char* window = begin; window < end; window += 64) {
    const auto c = candidates.Masks(window);
    std::uint64_t inBlock = ~std::uint64_t{0};
    if (end - window < 64) inBlock = (std::uint64_t{1} << (end - window)) - 1;
    std::uint64_t lineEnds = c.lineEnds & inBlock;
    std::uint64_t from = inBlock;  // the bits from the current line's start on
    for (;;) {
      // The current line's part of the window: up to its line end, if that is here.
      // (With no line end left, lineEnds & -lineEnds is 0, and the mask keeps all of `from`.)
      const std::uint64_t before = from & ((lineEnds & -lineEnds) - 1);
      if (!rejected) scanPart(window, c, before);
      if (lineEnds == 0) break;
      const int bit = __builtin_ctzll(lineEnds);
      lineEnds &= lineEnds - 1;
      from = inBlock & ((~std::uint64_t{0} << bit) << 1);
      const char* at = window + bit;
      if (at == lineFeedAfterCr && *at == '\n') {
        line = at + 1;
        lineFeedAfterCr = nullptr;
        continue;
      }
      endLine(at);
      line = at + 1;
      lineFeedAfterCr = *at == '\r' ? line : nullptr;
    }
  }
  // The block's last line may have no line end.
  if (line < end) endLine(end);
  return ends;
}

#if KERNO_SCAN_X86

// The AVX2 instance: everything it calls is compiled into it, so that the filter's
// instructions may be used there and nowhere else.
template <ScanMode kMode, class OnLine>
__attribute__((target("avx2"), flatten)) BlockEnds ScanLinesAvx2(const char* begin, const char* end,
                                                                 const ScanTerms& terms,
                                                                 OnLine& onLine) {
  return ScanLines<kMode, ClassFilter>(begin, end, terms, onLine);
}

inline bool HasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

#endif  // KERNO_SCAN_X86

}  // namespace scan_detail

// Scans the lines of [begin, end): whole lines, each ended by LF, CR LF or a lone CR, the
// last one possibly without an end. Calls onLine(line, scan) for every line that a reader
// of this mode could count (every line for Full). kScanPadding bytes after end must be
// readable; they are never taken as part of a line. On x86 it uses AVX2 where the processor
// has it and SSE2 where not; elsewhere the filter on 64-bit words (scan_path.h).
template <ScanMode kMode, class OnLine>
BlockEnds ScanBlock(const char* begin, const char* end, const ScanTerms& terms, OnLine&& onLine) {
  KERNO_ASSERT(begin <= end);
#if KERNO_SCAN_X86
  if (scan_detail::HasAvx2()) return scan_detail::ScanLinesAvx2<kMode>(begin, end, terms, onLine);
  return scan_detail::ScanLines<kMode, scan_detail::PairFilter>(begin, end, terms, onLine);
#else
  return scan_detail::ScanLines<kMode, scan_detail::WordFilter>(begin, end, terms, onLine);
#endif
}

#if KERNO_SCAN_X86
// The same with SSE2 alone, whatever the processor: the path of processors without AVX2.
template <ScanMode kMode, class OnLine>
BlockEnds ScanBlockSse2(const char* begin, const char* end, const ScanTerms& terms,
                        OnLine&& onLine) {
  return scan_detail::ScanLines<kMode, scan_detail::PairFilter>(begin, end, terms, onLine);
}
#endif

// The same with the filter on 64-bit words, whatever the processor: the path of processors
// without SSE2, here so that it is tested against the others wherever they run.
template <ScanMode kMode, class OnLine>
BlockEnds ScanBlockWords(const char* begin, const char* end, const ScanTerms& terms,
                         OnLine&& onLine) {
  return scan_detail::ScanLines<kMode, scan_detail::WordFilter>(begin, end, terms, onLine);
}

}  // namespace kerno
