#pragma once

#include <string>
#include <string_view>

#include "engine/scan/line_scan.h"
#include "engine/search_term.h"

namespace kerno {

// The CP932 bytes of the main page's display name " メインページ".
const std::string& MainPageNameBytes();

// Whether the term is the main page: a target that is looked for as the request path "/".
bool IsMainPage(const SearchTerm& term);

// The content a "GET " request line names: the main page's display name for the path "/",
// the request path when it holds a dot, and nothing (empty) otherwise. The caller has made
// sure that the line is no image and no " 404 -" answer.
std::string_view ContentName(std::string_view line, const LineScan& scan);

}  // namespace kerno
