#pragma once

#include <string>
#include <string_view>

namespace kerno {

// Appends the text with "&", "<" and ">" replaced by "&amp;", "&lt;" and "&gt;". Works on
// CP932 bytes and on UTF-8 alike: the three characters are ASCII and never a trail byte.
void AppendHtmlEscaped(std::string& out, std::string_view text);
std::string HtmlEscaped(std::string_view text);

// The same with the quotation marks as "&quot;" and "&#39;" as well: for a text that may stand
// in an attribute's value too.
std::string HtmlEscapedWithQuotes(std::string_view text);

}  // namespace kerno
