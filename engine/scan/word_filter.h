#pragma once

#include <cstdint>
#include <string_view>

#include "engine/scan/byte_words.h"
#include "engine/scan/candidate_filters.h"

namespace kerno::scan_detail {

// The candidates of a window by byte comparisons on 64-bit words, in plain C++: the filter of
// processors without SSE2. The same candidates as PairFilter's, a word of eight bytes at a
// time. A typed text adds its first two bytes (its first byte alone when it is one byte long).
template <bool kHost, bool kRequest>
class WordFilter {
 public:
  WordFilter(std::string_view text1, std::string_view text2) {
    AddText(text1);
    AddText(text2);
  }

  PairCandidates Masks(const char* p) const {
    PairCandidates c;
    for (int i = 0; i < 8; ++i) Word(p + 8 * i, 8 * i, c);
    return c;
  }

 private:
  void AddText(std::string_view text) {
    if (text.empty()) return;
    first_[texts_] = static_cast<unsigned char>(text[0]);
    second_[texts_] = text.size() > 1 ? static_cast<unsigned char>(text[1]) : 0;
    anySecond_[texts_] = text.size() == 1;
    ++texts_;
  }

  static std::uint64_t Bits(std::uint64_t tops, int shift) {
    return static_cast<std::uint64_t>(byte_words::TopBits(tops)) << shift;
  }

  void Word(const char* p, int shift, PairCandidates& c) const {
    using byte_words::EqualBytes;
    const std::uint64_t v = byte_words::Load(p);
    const std::uint64_t next = byte_words::Load(p + 1);
    c.lineEnds |= Bits(EqualBytes(v, '\n') | EqualBytes(v, '\r'), shift);
    const std::uint64_t blank = EqualBytes(v, ' ');
    if (kHost) c.kinds[kHostEndCandidate] |= Bits(blank & EqualBytes(next, '-'), shift);
    if (kRequest) {
      c.kinds[kHttpCandidate] |= Bits(blank & EqualBytes(next, 'H'), shift);
      c.kinds[kNotFoundCandidate] |= Bits(blank & EqualBytes(next, '4'), shift);
      c.kinds[kGetCandidate] |= Bits(EqualBytes(v, 'G') & EqualBytes(next, 'E'), shift);
      const std::uint64_t folded = next | byte_words::Repeat(0x20);
      c.kinds[kDotCandidate] |=
          Bits(EqualBytes(v, '.') & (EqualBytes(folded, 'g') | EqualBytes(folded, 'j')), shift);
    }
    for (int t = 0; t < texts_; ++t) {
      const std::uint64_t second =
          anySecond_[t] ? ~byte_words::kLow7 : EqualBytes(next, second_[t]);
      c.kinds[kTextCandidate] |= Bits(EqualBytes(v, first_[t]) & second, shift);
    }
  }

  unsigned char first_[2] = {};
  unsigned char second_[2] = {};
  bool anySecond_[2] = {false, false};
  int texts_ = 0;
};

}  // namespace kerno::scan_detail
