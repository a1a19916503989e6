#include "report/html_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace kerno {
namespace {

TEST(HtmlEscape, Table) {
  const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"", ""},
      {"/index.html", "/index.html"},
      {"/a.cgi?x=1&y=<2>", "/a.cgi?x=1&amp;y=&lt;2&gt;"},
      // An existing reference is escaped as the text it is, once.
      {"&amp;", "&amp;amp;"},
      {"&&<<>>", "&amp;&amp;&lt;&lt;&gt;&gt;"},
      // CP932 bytes pass unchanged, also where a trail byte sits in the ASCII range.
      {"\x83\x5C&\x81\x60", "\x83\x5C&amp;\x81\x60"},
      {std::string("a\0<", 3), std::string("a\0&lt;", 6)},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlEscaped(c.text), c.escaped) << c.text;
}

TEST(HtmlEscape, AppendKeepsWhatIsThere) {
  std::string out = "x&";
  AppendHtmlEscaped(out, "<y>");
  EXPECT_EQ(out, "x&&lt;y&gt;");
}

}  // namespace
}  // namespace kerno
