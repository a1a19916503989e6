/*
 * Checks the JSON text helpers by comparing their output with literal expected bytes. Strings
 * reach the output by three routes: as UTF-8, decoded from CP932, or as hexadecimal digits. The
 * UTF-8 repair and its matching predicate are tested on the same inputs, so the two must agree on
 * what is well formed.
 */
#include "report/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kerno {
namespace {

namespace json = json_text;

std::string String(std::string_view utf8) {
  // The opening bracket is there before the call, so a helper that overwrote its output instead of
  // appending would fail each case.
  std::string out = "[";
  json::AppendString(out, utf8);
  return out + "]";
}

TEST(JsonText, StringsEscapeWhatJsonRequiresAndNothingElse) {
  const struct {
    const char* what;
    std::string utf8;
    std::string json;
  } cases[] = {
      {"empty", "", R"([""])"},
      {"plain", "/index.html?a=1&b=<2>", R"(["/index.html?a=1&b=<2>"])"},
      {"quotation mark and reverse solidus", R"(a"b\c)", R"(["a\"b\\c"])"},
      {"the short escapes", "\b\f\n\r\t", R"(["\b\f\n\r\t"])"},
      {"other control characters, NUL included", std::string("\0\x01\x1F", 3),
       R"(["\u0000\u0001\u001f"])"},
      {"DEL, solidus and text beyond ASCII stand as they are", "\x7F/ メイン\uFFFD\U0001F600",
       "[\"\x7F/ メイン\uFFFD\U0001F600\"]"},
  };
  for (const auto& c : cases) EXPECT_EQ(String(c.utf8), c.json) << c.what;
}

TEST(JsonText, DecodedStringsComeFromCp932) {
  std::string out;
  // The byte 80 has no decoding here and becomes U+FFFD, while the quotation mark is escaped after
  // decoding.
  json::AppendDecodedString(out, "/\x83\x81\x83\x43\x83\x93\"\x80.html");
  EXPECT_EQ(out, "\"/メイン\\\"\uFFFD.html\"");
  out.clear();
  json::AppendDecodedString(out, "a\\b");
  EXPECT_EQ(out, R"("a\\b")");
}

TEST(JsonText, HexStringsHoldEveryByte) {
  std::string out;
  // The explicit length keeps the leading NUL, which would otherwise end the literal at once.
  json::AppendHexString(out, std::string("\0/\x80\xFF", 4));
  EXPECT_EQ(out, R"("002f80ff")");
}

TEST(JsonText, IllFormedUtf8BecomesReplacementCharacters) {
  const struct {
    const char* what;
    std::string bytes;
    bool wellFormed;
    std::string text;
  } cases[] = {
      {"ASCII", "a.log", true, "a.log"},
      {"Japanese and beyond the BMP", "ログ\U0001F600", true, "ログ\U0001F600"},
      {"a CP932 name", "\x83\x8D\x83\x4F.log", false, "\uFFFD\uFFFD\uFFFDO.log"},
      {"a stray continuation byte", "a\x80z", false, "a\uFFFDz"},
      {"a sequence cut short", "a\xE3\x83", false, "a\uFFFD"},
      {"an overlong form", "\xC0\xAF", false, "\uFFFD\uFFFD"},
      {"an encoded surrogate", "\xED\xA0\x80", false, "\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false, "\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  // E3 83 is a valid start cut short and gives one U+FFFD, whereas in ED A0 80 no byte continues a
  // valid sequence, so it gives three.
  for (const auto& c : cases) {
    EXPECT_EQ(json::IsWellFormedUtf8(c.bytes), c.wellFormed) << c.what;
    EXPECT_EQ(json::WellFormedUtf8(c.bytes), c.text) << c.what;
  }
}

}  // namespace
}  // namespace kerno
