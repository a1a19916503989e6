#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "char_boundary.h"

// The scan of the log's lines: where the marker texts stand in a line. Positions are byte
// offsets in the line, kNoPos when the text does not occur. Every marker is ASCII and all but
// "GET " begin with a byte that is never the second byte of a two-byte character, so only
// "GET " and the typed texts need a character-boundary test.
namespace kerno {

inline constexpr std::size_t kNoPos = std::string_view::npos;

// Bytes that must be readable (any value) after the end of a block given to ScanBlock.
inline constexpr std::size_t kScanPadding = 64;

// The texts a reader looks for besides the fixed markers, as CP932 bytes. An empty exclude
// excludes nothing; a search with searchNeverMatches set matches no line.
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

inline bool Matches(const char* at, std::string_view text) {
  return std::memcmp(at, text.data(), text.size()) == 0;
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

// Positions of the candidate bytes among the 32 bytes at p.
struct CandidateSet {
  __m128i bytes[8];
  int count = 0;
  void Add(unsigned char b) {
    for (int i = 0; i < count; ++i)
      if (static_cast<unsigned char>(_mm_cvtsi128_si32(bytes[i])) == b) return;
    bytes[count++] = _mm_set1_epi8(static_cast<char>(b));
  }
  std::uint32_t Mask(const char* p) const {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    __m128i mlo = _mm_cmpeq_epi8(lo, bytes[0]);
    __m128i mhi = _mm_cmpeq_epi8(hi, bytes[0]);
    for (int i = 1; i < count; ++i) {
      mlo = _mm_or_si128(mlo, _mm_cmpeq_epi8(lo, bytes[i]));
      mhi = _mm_or_si128(mhi, _mm_cmpeq_epi8(hi, bytes[i]));
    }
    return static_cast<std::uint32_t>(_mm_movemask_epi8(mlo)) |
           (static_cast<std::uint32_t>(_mm_movemask_epi8(mhi)) << 16);
  }
};

// The first line end ('\n' or '\r') in [p, end), or end.
inline const char* FindLineEnd(const char* p, const char* end) {
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  for (; p < end; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
    if (m != 0) {
      const char* at = p + __builtin_ctz(static_cast<unsigned>(m));
      return at < end ? at : end;
    }
  }
  return end;
}

}  // namespace scan_detail

// Scans the lines of [begin, end): whole lines, each ended by LF, CR LF or a lone CR, the
// last one possibly without an end. Calls onLine(line, scan) for every line that a reader
// of this mode could count (every line for Full). kScanPadding bytes after end must be
// readable; they are never taken as part of a line.
template <ScanMode kMode, class OnLine>
BlockEnds ScanBlock(const char* begin, const char* end, const ScanTerms& terms, OnLine&& onLine) {
  using namespace scan_detail;
  constexpr bool kHost = kMode != ScanMode::Catalogue;
  constexpr bool kRequest = kMode != ScanMode::SingleContent;
  constexpr bool kExclude = kMode != ScanMode::Catalogue;
  constexpr bool kSearch = kMode == ScanMode::Full || kMode == ScanMode::SingleContent;
  constexpr bool kEarlyExit = kMode != ScanMode::Full;

  const bool excludeOn = kExclude && !terms.exclude.empty();
  const bool searchOn = kSearch && !terms.search.empty() && !terms.searchNeverMatches;
  const unsigned excludeFirst = excludeOn ? static_cast<unsigned char>(terms.exclude[0]) : 0x100;
  const unsigned searchFirst = searchOn ? static_cast<unsigned char>(terms.search[0]) : 0x100;

  CandidateSet candidates;
  candidates.Add('\n');
  candidates.Add('\r');
  candidates.Add(' ');
  if (kRequest) {
    candidates.Add('G');
    candidates.Add('.');
  }
  if (excludeOn) candidates.Add(static_cast<unsigned char>(excludeFirst));
  if (searchOn) candidates.Add(static_cast<unsigned char>(searchFirst));

  BlockEnds ends;
  const char* line = begin;
  while (line < end) {
    LineScan scan;
    const char* lineEnd = nullptr;
    bool rejected = false;
    for (const char* window = line; lineEnd == nullptr; window += 32) {
      if (window >= end) {
        lineEnd = end;
        break;
      }
      for (std::uint32_t mask = candidates.Mask(window); mask != 0; mask &= mask - 1) {
        const char* at = window + __builtin_ctz(mask);
        if (at >= end) {
          lineEnd = end;
          break;
        }
        const unsigned char byte = static_cast<unsigned char>(*at);
        const std::size_t pos = static_cast<std::size_t>(at - line);
        if (byte == '\n' || byte == '\r') {
          lineEnd = at;
          break;
        }
        if (byte == ' ') {
          if (kHost && scan.hostEnd == kNoPos && Matches(at, " - - ")) {
            scan.hostEnd = pos;
          } else if (kRequest && scan.http == kNoPos && Matches(at, " HTTP/")) {
            scan.http = pos;
          } else if (kRequest && !scan.notFound && Matches(at, " 404 -")) {
            scan.notFound = true;
            if (kEarlyExit) rejected = true;
          }
        } else if (kRequest && byte == 'G') {
          if (scan.get == kNoPos && Matches(at, "GET ") && IsCharStart(line, pos)) scan.get = pos;
        } else if (kRequest && byte == '.') {
          if (scan.get != kNoPos && !scan.image && IsImageExtension(at)) {
            scan.image = true;
            if (kEarlyExit) rejected = true;
          }
        }
        if (byte == excludeFirst && !scan.excluded &&
            static_cast<std::size_t>(end - at) >= terms.exclude.size() &&
            Matches(at, terms.exclude) && IsCharStart(line, pos)) {
          scan.excluded = true;
          if (kEarlyExit) rejected = true;
        }
        if (byte == searchFirst && !scan.searched &&
            static_cast<std::size_t>(end - at) >= terms.search.size() &&
            Matches(at, terms.search) && IsCharStart(line, pos)) {
          scan.searched = true;
        }
        if (rejected) {
          lineEnd = FindLineEnd(at + 1, end);
          break;
        }
      }
    }

    const std::string_view text(line, static_cast<std::size_t>(lineEnd - line));
    if (!ends.any) ends.first = text;
    ends.last = text;
    ends.any = true;
    if (!rejected) onLine(text, scan);

    line = lineEnd;
    if (line < end) line += (*line == '\r' && line + 1 < end && line[1] == '\n') ? 2 : 1;
  }
  return ends;
}

}  // namespace kerno
