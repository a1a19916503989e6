/*
 * Escapes text for HTML by copying the runs between special characters and putting a reference for
 * each special one, with a single loop behind every public function and only the set of characters
 * differing.
 */
#include "report/html_escape.h"

namespace kerno {

namespace {

// Appends `text` with each of `specials` replaced by its character reference.
void AppendEscaped(std::string& out, std::string_view text, const char* specials) {
  std::size_t start = 0;
  while (true) {
    const std::size_t special = text.find_first_of(specials, start);
    // With no special character left, the count wraps to a huge value that substr cuts to the rest
    // of the text.
    out.append(text.substr(start, special - start));
    if (special == std::string_view::npos) return;
    switch (text[special]) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      // Only the apostrophe gets here; another character added to a set would need its own case.
      default:
        out += "&#39;";
        break;
    }
    start = special + 1;
  }
}

}  // namespace

void AppendHtmlEscaped(std::string& out, std::string_view text) {
  AppendEscaped(out, text, "&<>");
}

std::string HtmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendHtmlEscaped(out, text);
  return out;
}

std::string HtmlEscapedWithQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(out, text, "&<>\"'");
  return out;
}

}  // namespace kerno
