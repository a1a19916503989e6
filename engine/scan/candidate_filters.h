#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/scan/scan_path.h"

#if KERNO_SCAN_X86
#include <emmintrin.h>
#include <immintrin.h>
#endif

// The candidate filters of the line scan: for a window of 64 bytes, masks of the places where
// a line end or the first two bytes of a marker stand. The scan then compares whole markers
// at those places only. Here the x86 filters (SSE2, AVX2); word_filter.h has the one of other
// processors.
namespace kerno::scan_detail {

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

#if KERNO_SCAN_X86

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

#endif  // KERNO_SCAN_X86

}  // namespace kerno::scan_detail
