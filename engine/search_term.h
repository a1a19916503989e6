#pragma once

#include <string>
#include <string_view>

namespace kerno {

// A text that a run looks for in the log (the target or the excluded text).
// The log is CP932 bytes, so the search is made with the CP932 form of the text.
struct SearchTerm {
  std::string bytes;      // CP932 bytes searched for; empty means "no text"
  bool matchable = true;  // false when typed text holds a character CP932 cannot represent
  std::string shown;      // CP932 bytes written into the report, HTML-escaped
  std::string typed;      // the text as typed (UTF-8); empty for a term taken from the log

  bool empty() const { return bytes.empty() && matchable; }
};

// From text typed by the user (UTF-8). A character that CP932 cannot represent makes the
// term match no line; in the report it is written as a character reference "&#xHHHH;".
SearchTerm TypedSearchTerm(std::string_view utf8);

// The excluded text as the scan takes it: a text that can match no line excludes nothing.
std::string_view ExcludeBytes(const SearchTerm& exclude);

// From bytes that came from the log itself (a name picked from the catalogue).
SearchTerm LogSearchTerm(std::string_view cp932);

}  // namespace kerno
