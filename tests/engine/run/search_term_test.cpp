/*
 * Checks how a search text turns into three forms: the bytes to compare with log lines, the text
 * to show, and the text as typed. Typed text goes through TypedSearchTerm and can prove
 * unmatchable, while text taken from the log goes through LogSearchTerm. ExcludeBytes then reduces
 * a term to bytes, which are empty when there is nothing to exclude.
 */
#include "engine/search_term.h"

#include <gtest/gtest.h>

#include <string>

namespace kerno {
namespace {

TEST(SearchTermTest, TypedTextIsSearchedInCp932AndShownEscaped) {
  struct Case {
    const char* typed;
    std::string bytes;
    bool matchable;
    std::string shown;
  } const cases[] = {
      {"/index.html", "/index.html", true, "/index.html"},
      {"/a&b<c>.cgi", "/a&b<c>.cgi", true, "/a&amp;b&lt;c&gt;.cgi"},
      {"/ソフト.html", "/\x83\x5C\x83\x74\x83\x67.html", true, "/\x83\x5C\x83\x74\x83\x67.html"},
      // A character CP932 lacks matches no line and is shown as a character reference.
      {"/😀.html", "", false, "/&#x1F600;.html"},
      {"", "", true, ""},
  };
  // In the ソフト row, ソ is 83 5C in CP932, so its second byte equals an ASCII backslash and must
  // come through unescaped.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const SearchTerm term = TypedSearchTerm(c.typed);
    EXPECT_EQ(term.bytes, c.bytes);
    EXPECT_EQ(term.matchable, c.matchable);
    EXPECT_EQ(term.shown, c.shown);
    EXPECT_EQ(term.typed, c.typed);
  }
  EXPECT_TRUE(TypedSearchTerm("").empty());
  EXPECT_FALSE(TypedSearchTerm("😀").empty()) << "an unmatchable text is not no text";
}

TEST(SearchTermTest, LogBytesAreSearchedAsTheyAre) {
  // Bytes from the log need not decode; they are searched unchanged and only escaped.
  const SearchTerm term = LogSearchTerm("/\x83\xFF&.html");
  EXPECT_EQ(term.bytes, "/\x83\xFF&.html");
  EXPECT_TRUE(term.matchable);
  EXPECT_EQ(term.shown, "/\x83\xFF&amp;.html");
  EXPECT_EQ(term.typed, "") << "nothing was typed";
}

TEST(SearchTermTest, AnExcludedTextThatCanMatchNoLineExcludesNothing) {
  EXPECT_EQ(ExcludeBytes(TypedSearchTerm(".example.jp")), ".example.jp");
  EXPECT_EQ(ExcludeBytes(TypedSearchTerm("😀")), "");
  // A line break has CP932 bytes, unlike the emoji, yet the result is empty here too.
  EXPECT_EQ(ExcludeBytes(TypedSearchTerm("a\nb")), "");
  EXPECT_EQ(ExcludeBytes(TypedSearchTerm("a\rb")), "");
  EXPECT_EQ(ExcludeBytes(TypedSearchTerm("")), "");
}

}  // namespace
}  // namespace kerno
