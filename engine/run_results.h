#pragma once

#include <string>
#include <vector>

namespace kerno {

struct RunResult {
  std::string summary;  // the one-sentence result, UTF-8
};

struct CatalogueResult {
  // Distinct content names in ascending list order, as CP932 bytes taken from the log
  // (the main page as its display name). Front ends decode them for display but keep the
  // bytes, so that a name picked from the list finds exactly its own lines.
  std::vector<std::string> names;
};

}  // namespace kerno
