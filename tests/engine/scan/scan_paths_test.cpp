#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "engine/scan/line_scan.h"

namespace kerno {
namespace {

// A text of marker pieces, near-misses, two-byte characters and line ends in random order, so
// that markers straddle the 32-byte windows and the pieces meet in every combination.
std::string MixedText(unsigned seed, std::size_t pieces) {
  static const char* const kPieces[] = {
      "GET ",    " HTTP/", " 404 -",   " 404", ".gif", ".JPG",   ".jPg",    ".Gif",
      ".g",      " - - ",  " - ",      "\r\n", "\n",   "\r",     "\x83",    "\x83\x47",
      "ET ",     "GE",     "abc",      ".",    " ",    "-",      "H",       "4",
      "example", "ex",     "\x81\x81", " / ",  "/",    "x.html", "\x82\xa0"};
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  std::string text;
  for (std::size_t i = 0; i < pieces; ++i) text += kPieces[pick(random)];
  return text;
}

using Seen = std::tuple<std::string, std::size_t, std::size_t, std::size_t, bool, bool, bool, bool>;

// The block scans of the processors: the processor's own path (AVX2 on x86 when it has it), the
// SSE2 path of x86 processors without AVX2, the path on 64-bit words of all others.
enum class ScanPath { Own, Sse2, Words };

template <ScanMode kMode, ScanPath kPath>
std::vector<Seen> Scan(const std::string& text, const ScanTerms& terms) {
  const std::string padded = text + std::string(kScanPadding, '\0');
  std::vector<Seen> seen;
  auto keep = [&](std::string_view line, const LineScan& s) {
    seen.emplace_back(std::string(line), s.hostEnd, s.get, s.http, s.notFound, s.image, s.excluded,
                      s.searched);
  };
  const char* begin = padded.data();
  const char* end = begin + text.size();
  BlockEnds ends;
  if constexpr (kPath == ScanPath::Words) {
    ends = ScanBlockWords<kMode>(begin, end, terms, keep);
  } else if constexpr (kPath == ScanPath::Sse2) {
#if KERNO_SCAN_X86
    ends = ScanBlockSse2<kMode>(begin, end, terms, keep);
#else
    ends = ScanBlock<kMode>(begin, end, terms, keep);
#endif
  } else {
    ends = ScanBlock<kMode>(begin, end, terms, keep);
  }
  seen.emplace_back(std::string(ends.first) + "|" + std::string(ends.last), 0, 0, 0, ends.any,
                    false, false, false);
  return seen;
}

// The processor's fastest scan, the SSE2 scan that x86 processors without AVX2 take and the
// scan on 64-bit words of other processors must see the same lines with the same fields, in
// every mode and with every kind of typed text.
TEST(ScanPaths, EveryPathSeesTheSameLines) {
  const std::vector<ScanTerms> termsCases = {{},
                                             {"example", "x.html", false},
                                             {"e", " / ", false},
                                             {"\x83\x47", "H", false},
                                             {"", "ET ", true}};
  auto check = [&](auto mode) {
    constexpr ScanMode kMode = decltype(mode)::value;
    for (unsigned seed = 1; seed <= 40; ++seed) {
      const std::string text = MixedText(seed, 400);
      for (const ScanTerms& terms : termsCases) {
        SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(kMode) << " seed " << seed
                                        << " exclude '" << terms.exclude << "'");
        const std::vector<Seen> own = Scan<kMode, ScanPath::Own>(text, terms);
        EXPECT_EQ(own, (Scan<kMode, ScanPath::Sse2>(text, terms)));
        EXPECT_EQ(own, (Scan<kMode, ScanPath::Words>(text, terms)));
      }
    }
  };
  check(std::integral_constant<ScanMode, ScanMode::Full>{});
  check(std::integral_constant<ScanMode, ScanMode::SingleContent>{});
  check(std::integral_constant<ScanMode, ScanMode::AllContents>{});
  check(std::integral_constant<ScanMode, ScanMode::Catalogue>{});
}

}  // namespace
}  // namespace kerno
