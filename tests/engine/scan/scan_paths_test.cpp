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

template <ScanMode kMode, bool kSse2>
std::vector<Seen> Scan(const std::string& text, const ScanTerms& terms) {
  const std::string padded = text + std::string(kScanPadding, '\0');
  std::vector<Seen> seen;
  auto keep = [&](std::string_view line, const LineScan& s) {
    seen.emplace_back(std::string(line), s.hostEnd, s.get, s.http, s.notFound, s.image, s.excluded,
                      s.searched);
  };
  const char* begin = padded.data();
  const char* end = begin + text.size();
  BlockEnds ends = kSse2 ? ScanBlockSse2<kMode>(begin, end, terms, keep)
                         : ScanBlock<kMode>(begin, end, terms, keep);
  seen.emplace_back(std::string(ends.first) + "|" + std::string(ends.last), 0, 0, 0, ends.any,
                    false, false, false);
  return seen;
}

// The processor's fastest scan and the SSE2 scan that processors without AVX2 take must see
// the same lines with the same fields, in every mode and with every kind of typed text.
TEST(ScanPaths, WideScanAgreesWithTheSse2Scan) {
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
        EXPECT_EQ((Scan<kMode, false>(text, terms)), (Scan<kMode, true>(text, terms)));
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
