#include "engine/search_term.h"

#include "base/text/cp932.h"
#include "report/html_escape.h"

namespace kerno {

SearchTerm TypedSearchTerm(std::string_view utf8) {
  SearchTerm term;
  if (auto bytes = EncodeCp932(utf8)) {
    term.bytes = std::move(*bytes);
  } else {
    term.matchable = false;
  }
  term.shown = EncodeCp932WithReferences(HtmlEscaped(utf8));
  term.typed = std::string(utf8);
  return term;
}

SearchTerm LogSearchTerm(std::string_view cp932) {
  SearchTerm term;
  term.bytes = std::string(cp932);
  term.shown = HtmlEscaped(cp932);
  return term;
}

std::string_view ExcludeBytes(const SearchTerm& exclude) {
  if (!exclude.matchable) return {};
  // A line never holds a line end, so such a text is never found.
  if (exclude.bytes.find_first_of("\r\n") != std::string::npos) return {};
  return exclude.bytes;
}

}  // namespace kerno
