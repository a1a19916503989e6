#pragma once

namespace kerno {

// The display name of the request path "/", as typed text (UTF-8): the content name of the main
// page in the catalogue, the rankings and the target box.
inline constexpr const char* kMainPageName = " メインページ";

}  // namespace kerno
