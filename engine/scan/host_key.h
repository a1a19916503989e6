#pragma once

#include <string_view>

namespace kerno {

// The key by which hosts are ranked: the last three dot-separated labels of the host text
// (the line's text before " - - "), dots included; the whole host when it has two or three
// labels. Empty (no key) when the host has no dot or the line has no " - - ".
std::string_view MakeHostKey(std::string_view line, std::size_t hostEnd);

}  // namespace kerno
