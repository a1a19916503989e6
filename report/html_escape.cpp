/*
 * Copies the text in runs, each run up to the next special character in one append followed by
 * that character's entity.
 */
#include "report/html_escape.h"

namespace kerno {

void AppendHtmlEscaped(std::string& out, std::string_view text) {
  std::size_t start = 0;
  while (true) {
    const std::size_t special = text.find_first_of("&<>", start);
    // When nothing special is left, substr clamps the huge count to the rest, empty if start is at
    // the end.
    out.append(text.substr(start, special - start));
    if (special == std::string_view::npos) return;
    switch (text[special]) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      default:
        out += "&gt;";
        break;
    }
    start = special + 1;
  }
}

std::string HtmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendHtmlEscaped(out, text);
  return out;
}

}  // namespace kerno
