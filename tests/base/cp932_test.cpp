/*
 * Checks the CP932 conversions in both directions, first against tables of chosen inputs and then
 * against one another over ranges of bytes. The sweeps need no expected values of their own, since
 * they hold one function to another: a decoded unit is encoded and decoded again, DecodesExactly
 * is held to a decode followed by an encode, and a text decoded in pieces is held to the same text
 * decoded whole. A change to one conversion can therefore fail several tests here.
 */
#include "base/text/cp932.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kerno {
namespace {

struct EncodeCase {
  const char* what;
  std::string utf8;
  std::optional<std::string> cp932;  // nothing: no CP932 form
  // Equals `cp932` where that has a value; otherwise each character without a CP932 form stands as
  // a hexadecimal reference among the bytes of the others, as U+200B does in "a&#x200B;b".
  std::string withReferences;
};

// The first row gives its length because it holds a NUL: built from the bare literal, the string
// would end before that byte and leave it untested.
const std::vector<EncodeCase> kEncodeCases = {
    {"ASCII, the bytes ICU swaps included", std::string("a\x1A\x1C\x7F\\~z\0", 8),
     std::string("a\x1A\x1C\x7F\\~z\0", 8), std::string("a\x1A\x1C\x7F\\~z\0", 8)},
    {"empty", "", "", ""},
    {"wave sign U+FF5E", "\uFF5E", "\x81\x60", "\x81\x60"},
    {"small roman numeral one U+2170", "\u2170", "\xFA\x40", "\xFA\x40"},
    {"halfwidth katakana", "\uFF71\uFF9F", "\xB1\xDF", "\xB1\xDF"},
    {"the main page's name", " メインページ", " \x83\x81\x83\x43\x83\x93\x83\x79\x81\x5B\x83\x57",
     " \x83\x81\x83\x43\x83\x93\x83\x79\x81\x5B\x83\x57"},
    {"zero width space, which ICU would drop", "a\u200Bb", std::nullopt, "a&#x200B;b"},
    {"byte order mark, which ICU would drop", "\uFEFF", std::nullopt, "&#xFEFF;"},
    {"emoji outside the BMP", "\U0001F600x", std::nullopt, "&#x1F600;x"},
    {"a character beside others that encode", "\u4E9C\u00E9", std::nullopt, "\x88\x9F&#xE9;"},
    {"ill-formed UTF-8", "a\xFF", std::nullopt, "a&#xFFFD;"},
};

TEST(Cp932Encode, Table) {
  for (const EncodeCase& c : kEncodeCases) {
    EXPECT_EQ(EncodeCp932(c.utf8), c.cp932) << c.what;
    EXPECT_EQ(EncodeCp932WithReferences(c.utf8), c.withReferences) << c.what;
  }
}

struct DecodeCase {
  const char* what;
  std::string cp932;
  std::string utf8;
  std::u16string utf16;
};

// A pair that is well formed but unassigned takes both bytes for one U+FFFD, while a lead byte
// with no valid trail takes only itself: 0x81 before a space gives U+FFFD and then the space.
const std::vector<DecodeCase> kDecodeCases = {
    {"ASCII, the bytes ICU swaps included", std::string("a\x1A\x1C\x7F\\~\0", 7),
     std::string("a\x1A\x1C\x7F\\~\0", 7), std::u16string(u"a\x1A\x1C\x7F\\~\0", 7)},
    {"empty", "", "", u""},
    {"wave sign", "\x81\x60", "\uFF5E", u"\uFF5E"},
    {"small roman numeral one", "\xFA\x40", "\u2170", u"\u2170"},
    {"NEC row 13 duplicate", "\x87\x90", "\u2252", u"\u2252"},
    {"halfwidth katakana", "\xB1\xDF", "\uFF71\uFF9F", u"\uFF71\uFF9F"},
    {"two-byte units in a row", "\x83\x47\x88\x9F", "\u30A8\u4E9C", u"\u30A8\u4E9C"},
    {"a lead byte as the trail of another", "\x81\x81\x60", "\uFF1D`", u"\uFF1D`"},
    {"bytes that are never a character", "\x80\xA0\xFD\xFE\xFF", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD",
     u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"unassigned pair is one unit", "\x85\x40z", "\uFFFDz", u"\uFFFDz"},
    {"lead byte at the end", "a\x81", "a\uFFFD", u"a\uFFFD"},
    {"lead byte before a byte that is no trail", "\x81 \x9F\x7F", "\uFFFD \uFFFD\x7F",
     u"\uFFFD \uFFFD\x7F"},
};

TEST(Cp932Decode, Table) {
  for (const DecodeCase& c : kDecodeCases) {
    EXPECT_EQ(DecodeCp932(c.cp932), c.utf8) << c.what;
    EXPECT_EQ(DecodeCp932ToUtf16(c.cp932), c.utf16) << c.what;
  }
}

// Every character that a two-byte unit decodes to has a CP932 form, and that form decodes
// to the same character (the NEC and IBM duplicates encode to one of their twins).
TEST(Cp932RoundTrip, EveryDecodedCharacterEncodesBack) {
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    // 0xA0 to 0xDF lie between the two ranges of lead bytes and never start a pair.
    if (lead > 0x9F && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      const std::string unit{static_cast<char>(lead), static_cast<char>(trail)};
      const std::string utf8 = DecodeCp932(unit);
      // An unassigned pair has no character to bring back, so it is passed over.
      if (utf8 == "\uFFFD") continue;
      const std::optional<std::string> back = EncodeCp932(utf8);
      ASSERT_TRUE(back.has_value()) << std::hex << lead << ' ' << trail;
      // The texts are compared, not the bytes: 0x87 0x90 decodes to U+2252, which encodes to a
      // different pair.
      ASSERT_EQ(DecodeCp932(*back), utf8) << std::hex << lead << ' ' << trail;
    }
  }
}

// Bytes decode exactly when their text encodes back to them: a unit that does not decode, or
// a duplicate that CP932 writes with its twin, loses the bytes, wherever it stands.
TEST(Cp932Exact, TellsTheNamesWhoseTextLosesTheirBytes) {
  const struct {
    const char* what;
    std::string cp932;
    bool exact;
  } cases[] = {
      {"empty", "", true},
      {"ASCII, control bytes included", std::string("/a\x01\x1A\x7F\0.html", 11), true},
      {"the main page's name", " \x83\x81\x83\x43\x83\x93\x83\x79\x81\x5B\x83\x57", true},
      {"wave sign and halfwidth katakana", "\x81\x60\xB1\xDF", true},
      {"IBM extension as CP932 writes it", "\xFA\x40", true},
      {"NEC row 13 duplicate", "/\x87\x90.html", false},
      {"NEC-selected IBM extension", "\xED\x40", false},
      {"a byte that is never a character", "/a\x80", false},
      {"lead byte at the end", "/a.html\x81", false},
      {"lead byte before a byte that is no trail", "\x81 x", false},
      {"unassigned pair", "\x85\x40", false},
      {"a lead byte as the trail of another", "\x81\x81\x60", true},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodesExactly(c.cp932), c.exact) << c.what;

  // An empty optional equals no string, so text without a CP932 form counts as not exact.
  const auto byDefinition = [](const std::string& bytes) {
    return EncodeCp932(DecodeCp932(bytes)) == bytes;
  };
  for (int b = 0; b < 256; ++b) {
    const std::string unit(1, static_cast<char>(b));
    // The byte stands last here, so a lead byte is tried without its trail.
    ASSERT_EQ(DecodesExactly("a" + unit), byDefinition("a" + unit)) << std::hex << b;
    // The first byte runs over all 256 values and 0x7F is not skipped, so pairs that are no unit
    // are compared too.
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      const std::string pair = unit + static_cast<char>(trail);
      ASSERT_EQ(DecodesExactly(pair), byDefinition(pair)) << std::hex << b << ' ' << trail;
    }
  }
}

// A piece ends where a unit ends: decoded piece after piece, a text is what it is decoded whole,
// whatever the runs of lead bytes before the piece's end.
TEST(Cp932PieceSize, PiecesDecodeAsTheWhole) {
  const std::string units[] = {"a", "\x88\xa4", "\x81", "\x81\x81", "\x81\x40", "\xb1", "\xfc"};
  std::string text;
  // Each unit comes five times in a row. From i = 10, five single 0x81, five doubled ones and the
  // first byte of 0x81 0x40 make a run of sixteen lead bytes, whose pairing depends on where the
  // run began.
  for (int i = 0; i < 400; ++i) text += units[(i * 7 + i / 5) % 7];
  // The least limit is 2, since a two-byte unit must fit in a piece.
  for (const std::size_t most : {2u, 3u, 5u, 64u}) {
    SCOPED_TRACE(most);
    std::string decoded;
    for (std::string_view rest = text; !rest.empty();) {
      const std::size_t n = Cp932PieceSize(rest, most);
      // A piece is one byte short of the limit when a two-byte unit would straddle its end.
      ASSERT_TRUE(n == most || n + 1 == most || n == rest.size());
      // An empty piece would leave `rest` as it is and the loop would not end.
      ASSERT_GT(n, 0u);
      AppendDecodedCp932(rest.substr(0, n), decoded);
      rest.remove_prefix(n);
    }
    EXPECT_EQ(decoded, DecodeCp932(text));
  }
  EXPECT_EQ(Cp932PieceSize("ab", 5), 2u);
  // Two bytes would cut 0x88 0xA4 in half, so the piece stops after "a".
  EXPECT_EQ(Cp932PieceSize("a\x88\xa4", 2), 1u);
}

}  // namespace
}  // namespace kerno
