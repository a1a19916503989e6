#pragma once

#include <emmintrin.h>
#include <immintrin.h>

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

// Where a marker may start among the 32 bytes at p: the positions of a line end, and of
// each marker's first two bytes (the scan then compares the whole marker). Testing byte
// pairs rather than single bytes keeps the blanks and dots of an ordinary line from being
// candidates at all. This one needs nothing beyond SSE2: one comparison per byte value.
template <bool kHost, bool kRequest>
class PairFilter {
 public:
  // A typed text adds its first two bytes (its first byte alone when it is one byte long).
  void AddText(std::string_view text) {
    if (text.empty() || texts_ == 2) return;
    first_[texts_] = _mm_set1_epi8(text[0]);
    second_[texts_] = text.size() > 1 ? _mm_set1_epi8(text[1]) : _mm_setzero_si128();
    anySecond_[texts_] = text.size() == 1;
    ++texts_;
  }

  std::uint32_t Mask(const char* p) const { return Half(p) | (Half(p + 16) << 16); }

 private:
  std::uint32_t Half(const char* p) const {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    __m128i m = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')),
                             _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
    __m128i afterBlank = _mm_setzero_si128();
    if (kHost) afterBlank = _mm_cmpeq_epi8(next, _mm_set1_epi8('-'));
    if (kRequest) {
      afterBlank = _mm_or_si128(afterBlank, _mm_cmpeq_epi8(next, _mm_set1_epi8('H')));
      afterBlank = _mm_or_si128(afterBlank, _mm_cmpeq_epi8(next, _mm_set1_epi8('4')));
      m = _mm_or_si128(m, _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('G')),
                                        _mm_cmpeq_epi8(next, _mm_set1_epi8('E'))));
      const __m128i folded = _mm_or_si128(next, _mm_set1_epi8(0x20));
      m = _mm_or_si128(m, _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')),
                                        _mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8('g')),
                                                     _mm_cmpeq_epi8(folded, _mm_set1_epi8('j')))));
    }
    m = _mm_or_si128(m, _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), afterBlank));
    for (int t = 0; t < texts_; ++t) {
      const __m128i second = anySecond_[t] ? _mm_set1_epi8(-1) : _mm_cmpeq_epi8(next, second_[t]);
      m = _mm_or_si128(m, _mm_and_si128(_mm_cmpeq_epi8(v, first_[t]), second));
    }
    return static_cast<std::uint32_t>(_mm_movemask_epi8(m));
  }

  __m128i first_[2];
  __m128i second_[2];
  bool anySecond_[2] = {false, false};
  int texts_ = 0;
};

// The same candidates with AVX2, in far fewer instructions: each byte is given a set of
// class bits by two table lookups (its low and its high half), one set as the first byte of a
// pair and one as the second, and a pair is a candidate when the two sets share a bit. Each
// bit stands for one (high half, low half) product, so the classes are exact.
template <bool kHost, bool kRequest>
class ClassFilter {
 public:
  __attribute__((target("avx2"))) ClassFilter() {
    alignas(16) unsigned char firstLow[16] = {}, firstHigh[16] = {};
    alignas(16) unsigned char secondLow[16], secondHigh[16];
    // A line end is a candidate whatever follows it: its bit is in every second byte's set.
    std::memset(secondLow, kLineEnd, 16);
    std::memset(secondHigh, kLineEnd, 16);
    auto first = [&](unsigned char b, unsigned char bits) {
      firstLow[b & 15] |= bits;
      firstHigh[b >> 4] |= bits;
    };
    auto second = [&](unsigned char b, unsigned char bits) {
      secondLow[b & 15] |= bits;
      secondHigh[b >> 4] |= bits;
    };
    first('\n', kLineEnd);
    first('\r', kLineEnd);
    if (kHost) {
      first(' ', kBlankDash);
      second('-', kBlankDash);
    }
    if (kRequest) {
      first(' ', kBlankH | kBlankFour);
      second('H', kBlankH);
      second('4', kBlankFour);
      first('G', kGetE);
      second('E', kGetE);
      first('.', kDotG | kDotJ);
      second('g', kDotG);
      second('G', kDotG);
      second('j', kDotJ);
      second('J', kDotJ);
    }
    firstLow_ = Table(firstLow);
    firstHigh_ = Table(firstHigh);
    secondLow_ = Table(secondLow);
    secondHigh_ = Table(secondHigh);
  }

  __attribute__((target("avx2"))) void AddText(std::string_view text) {
    if (text.empty() || texts_ == 2) return;
    first_[texts_] = _mm256_set1_epi8(text[0]);
    second_[texts_] = text.size() > 1 ? _mm256_set1_epi8(text[1]) : _mm256_setzero_si256();
    anySecond_[texts_] = text.size() == 1;
    ++texts_;
  }

  __attribute__((target("avx2"))) std::uint32_t Mask(const char* p) const {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i shared =
        _mm256_and_si256(Classes(v, firstLow_, firstHigh_), Classes(next, secondLow_, secondHigh_));
    std::uint32_t bits = ~static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(shared, _mm256_setzero_si256())));
    for (int t = 0; t < texts_; ++t) {
      const __m256i second =
          anySecond_[t] ? _mm256_set1_epi8(-1) : _mm256_cmpeq_epi8(next, second_[t]);
      bits |= static_cast<std::uint32_t>(
          _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(v, first_[t]), second)));
    }
    return bits;
  }

 private:
  static constexpr unsigned char kBlankDash = 1, kBlankH = 2, kBlankFour = 4, kGetE = 8, kDotG = 16,
                                 kDotJ = 32, kLineEnd = 128;

  __attribute__((target("avx2"))) static __m256i Table(const unsigned char* bytes) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(bytes)));
  }
  __attribute__((target("avx2"))) static __m256i Classes(__m256i v, __m256i low, __m256i high) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    return _mm256_and_si256(
        _mm256_shuffle_epi8(low, _mm256_and_si256(v, nibble)),
        _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
  }

  __m256i firstLow_, firstHigh_, secondLow_, secondHigh_;
  __m256i first_[2];
  __m256i second_[2];
  bool anySecond_[2] = {false, false};
  int texts_ = 0;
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

// The body of ScanBlock, with the candidate filter as a parameter.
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

  Filter<kHost, kRequest> candidates;
  if (excludeOn) candidates.AddText(terms.exclude);
  if (searchOn) candidates.AddText(terms.search);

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
          const char second = at[1];
          if (kHost && second == '-') {
            if (scan.hostEnd == kNoPos && Matches(at, end, " - - ")) scan.hostEnd = pos;
          } else if (kRequest && second == 'H') {
            if (scan.http == kNoPos && Matches(at, end, " HTTP/")) scan.http = pos;
          } else if (kRequest && second == '4') {
            if (!scan.notFound && Matches(at, end, " 404 -")) {
              scan.notFound = true;
              if (kEarlyExit) rejected = true;
            }
          }
        } else if (kRequest && byte == 'G') {
          if (scan.get == kNoPos && Matches(at, end, "GET ") && IsCharStart(line, pos))
            scan.get = pos;
        } else if (kRequest && byte == '.') {
          if (scan.get != kNoPos && !scan.image && end - at >= 4 && IsImageExtension(at)) {
            scan.image = true;
            if (kEarlyExit) rejected = true;
          }
        }
        if (byte == excludeFirst && !scan.excluded && Matches(at, end, terms.exclude) &&
            IsCharStart(line, pos)) {
          scan.excluded = true;
          if (kEarlyExit) rejected = true;
        }
        if (byte == searchFirst && !scan.searched && Matches(at, end, terms.search) &&
            IsCharStart(line, pos)) {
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

}  // namespace scan_detail

// Scans the lines of [begin, end): whole lines, each ended by LF, CR LF or a lone CR, the
// last one possibly without an end. Calls onLine(line, scan) for every line that a reader
// of this mode could count (every line for Full). kScanPadding bytes after end must be
// readable; they are never taken as part of a line. Uses AVX2 where the processor has it.
template <ScanMode kMode, class OnLine>
BlockEnds ScanBlock(const char* begin, const char* end, const ScanTerms& terms, OnLine&& onLine) {
  if (scan_detail::HasAvx2()) return scan_detail::ScanLinesAvx2<kMode>(begin, end, terms, onLine);
  return scan_detail::ScanLines<kMode, scan_detail::PairFilter>(begin, end, terms, onLine);
}

// The same with SSE2 alone, whatever the processor: the path of processors without AVX2.
template <ScanMode kMode, class OnLine>
BlockEnds ScanBlockSse2(const char* begin, const char* end, const ScanTerms& terms,
                        OnLine&& onLine) {
  return scan_detail::ScanLines<kMode, scan_detail::PairFilter>(begin, end, terms, onLine);
}

}  // namespace kerno
