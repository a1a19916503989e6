/*
 * Builds a term in two forms: plain CP932 bytes to match against log lines, and HTML-escaped ones
 * to print.
 */
#include "search_term.h"

#include "cp932.h"
#include "html_escape.h"

namespace kerno {

SearchTerm TypedSearchTerm(std::string_view utf8) {
  SearchTerm term;
  if (auto bytes = EncodeCp932(utf8)) {
    term.bytes = std::move(*bytes);
  } else {
    term.matchable = false;
  }
  // Escaping comes first, so the "&" of a character reference stays unescaped.
  term.shown = EncodeCp932WithReferences(HtmlEscaped(utf8));
  return term;
}

SearchTerm LogSearchTerm(std::string_view cp932) {
  SearchTerm term;
  term.bytes = std::string(cp932);
  term.shown = HtmlEscaped(cp932);
  return term;
}

}  // namespace kerno
