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

// The kinds of candidates in a window of 64 bytes, by what may start there: a line end, or
// the first two bytes of a marker (the scan then compares the whole marker). Kept apart by
// kind, each field of a line is looked for in its own mask, and a line's work does not depend
// on the order in which its markers come. The numbers are class bits of ClassFilter.
enum CandidateKind {
  kHostEndCandidate = 0,   // " -"
  kHttpCandidate = 1,      // " H"
  kNotFoundCandidate = 2,  // " 4"
  kGetCandidate = 3,       // "GE"
  kDotCandidate = 4,       // ".g", ".j", any case
  kTextCandidate = 6,      // the first two bytes of a typed text
  kLineEndCandidate = 7,
};

// A window's candidates as masks, one bit a byte, made at once.
struct PairCandidates {
  std::uint64_t lineEnds = 0;
  std::uint64_t kinds[8] = {};
  template <int kKind>
  std::uint64_t Of() const {
    return kinds[kKind];
  }
};

// The candidates by byte comparisons that need nothing beyond SSE2. A typed text adds its
// first two bytes (its first byte alone when it is one byte long).
template <bool kHost, bool kRequest>
class PairFilter {
 public:
  PairFilter(std::string_view text1, std::string_view text2) {
    AddText(text1);
    AddText(text2);
  }

  PairCandidates Masks(const char* p) const {
    PairCandidates c;
    for (int i = 0; i < 4; ++i) Quarter(p + 16 * i, 16 * i, c);
    return c;
  }

 private:
  void AddText(std::string_view text) {
    if (text.empty()) return;
    first_[texts_] = _mm_set1_epi8(text[0]);
    second_[texts_] = text.size() > 1 ? _mm_set1_epi8(text[1]) : _mm_setzero_si128();
    anySecond_[texts_] = text.size() == 1;
    ++texts_;
  }

  static std::uint64_t Bits(__m128i m, int shift) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(m))) << shift;
  }
  static __m128i Is(__m128i v, char b) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(b)); }

  void Quarter(const char* p, int shift, PairCandidates& c) const {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    c.lineEnds |= Bits(_mm_or_si128(Is(v, '\n'), Is(v, '\r')), shift);
    const __m128i blank = Is(v, ' ');
    if (kHost) c.kinds[kHostEndCandidate] |= Bits(_mm_and_si128(blank, Is(next, '-')), shift);
    if (kRequest) {
      c.kinds[kHttpCandidate] |= Bits(_mm_and_si128(blank, Is(next, 'H')), shift);
      c.kinds[kNotFoundCandidate] |= Bits(_mm_and_si128(blank, Is(next, '4')), shift);
      c.kinds[kGetCandidate] |= Bits(_mm_and_si128(Is(v, 'G'), Is(next, 'E')), shift);
      const __m128i folded = _mm_or_si128(next, _mm_set1_epi8(0x20));
      c.kinds[kDotCandidate] |=
          Bits(_mm_and_si128(Is(v, '.'), _mm_or_si128(Is(folded, 'g'), Is(folded, 'j'))), shift);
    }
    for (int t = 0; t < texts_; ++t) {
      const __m128i second = anySecond_[t] ? _mm_set1_epi8(-1) : _mm_cmpeq_epi8(next, second_[t]);
      c.kinds[kTextCandidate] |= Bits(_mm_and_si128(_mm_cmpeq_epi8(v, first_[t]), second), shift);
    }
  }

  __m128i first_[2] = {};
  __m128i second_[2] = {};
  bool anySecond_[2] = {false, false};
  int texts_ = 0;
};

// The same candidates with AVX2, in far fewer instructions: each byte is given a set of
// class bits by two table lookups (its low and its high half), one set as the first byte of a
// pair and one as the second, and a pair is a candidate of a kind when the two sets share that
// kind's bit. Each fixed marker's bit stands for (high half, low half) products that give
// exactly its bytes; the typed texts share one bit, which may give a few more candidates than
// they have, never fewer.
template <bool kHost, bool kRequest>
class ClassFilter {
 public:
  __attribute__((target("avx2"))) ClassFilter(std::string_view text1, std::string_view text2) {
    alignas(16) unsigned char firstLow[16] = {}, firstHigh[16] = {};
    alignas(16) unsigned char secondLow[16], secondHigh[16];
    // A line end is a candidate whatever follows it: its bit is in every second byte's set.
    std::memset(secondLow, 1 << kLineEnd, 16);
    std::memset(secondHigh, 1 << kLineEnd, 16);
    auto first = [&](unsigned char b, int kind) {
      firstLow[b & 15] |= 1 << kind;
      firstHigh[b >> 4] |= 1 << kind;
    };
    auto second = [&](unsigned char b, int kind) {
      secondLow[b & 15] |= 1 << kind;
      secondHigh[b >> 4] |= 1 << kind;
    };
    first('\n', kLineEnd);
    first('\r', kLineEnd);
    if (kHost) {
      first(' ', kBlankDash);
      second('-', kBlankDash);
    }
    if (kRequest) {
      first(' ', kBlankH);
      second('H', kBlankH);
      first(' ', kBlankFour);
      second('4', kBlankFour);
      first('G', kGetE);
      second('E', kGetE);
      first('.', kDot);
      for (const unsigned char b : {'g', 'G', 'j', 'J'}) second(b, kDot);
    }
    for (const std::string_view text : {text1, text2}) {
      if (text.empty()) continue;
      first(static_cast<unsigned char>(text[0]), kText);
      if (text.size() > 1) {
        second(static_cast<unsigned char>(text[1]), kText);
      } else {
        for (int i = 0; i < 16; ++i) {
          secondLow[i] |= 1 << kText;
          secondHigh[i] |= 1 << kText;
        }
      }
    }
    firstLow_ = Table(firstLow);
    firstHigh_ = Table(firstHigh);
    secondLow_ = Table(secondLow);
    secondHigh_ = Table(secondHigh);
  }

  // A window's candidates: the class bits its pairs share, of which the kinds' masks are
  // taken only when the scan asks for them; a field already found needs none.
  struct Candidates {
    __m256i low, high;  // the first and the second 32 bytes
    std::uint64_t lineEnds;
    template <int kKind>
    __attribute__((target("avx2"))) std::uint64_t Of() const {
      return Bits<kKind>(low) | (Bits<kKind>(high) << 32);
    }
  };

  __attribute__((target("avx2"))) Candidates Masks(const char* p) const {
    Candidates c;
    c.low = Shared(p);
    c.high = Shared(p + 32);
    c.lineEnds = c.template Of<kLineEnd>();
    return c;
  }

 private:
  static constexpr int kBlankDash = kHostEndCandidate, kBlankH = kHttpCandidate,
                       kBlankFour = kNotFoundCandidate, kGetE = kGetCandidate, kDot = kDotCandidate,
                       kText = kTextCandidate, kLineEnd = kLineEndCandidate;

  // Bit `kind` of every byte, as a mask: shifted to the byte's top bit, which movemask takes
  // (a 16-bit shift moves no bit across a byte's top that matters here).
  template <int kKind>
  __attribute__((target("avx2"))) static std::uint64_t Bits(__m256i shared) {
    const __m256i top = kKind == 7 ? shared : _mm256_slli_epi16(shared, 7 - kKind);
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(top));
  }

  __attribute__((target("avx2"))) __m256i Shared(const char* p) const {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    return _mm256_and_si256(Classes(v, firstLow_, firstHigh_),
                            Classes(next, secondLow_, secondHigh_));
  }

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
};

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
      const std::uint64_t before = lineEnds == 0 ? from : from & ((lineEnds & -lineEnds) - 1);
      if (!rejected) scanPart(window, c, before);
      if (lineEnds == 0) break;
      const int bit = __builtin_ctzll(lineEnds);
      lineEnds &= lineEnds - 1;
      from = bit == 63 ? 0 : inBlock & (~std::uint64_t{0} << (bit + 1));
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
