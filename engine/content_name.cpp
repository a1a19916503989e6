/*
 * Picks the name a log line counts under, empty for none.
 */
#include "content_name.h"

#include "run_support.h"

namespace kerno {

std::string_view ContentName(std::string_view line, const LineScan& scan) {
  if (scan.get == kNoPos) return {};
  const std::string_view path = RequestPath(line, scan);
  if (path == "/") return MainPageNameBytes();
  // A dot anywhere will do: /v1.2/list passes, /about does not.
  if (path.find('.') == std::string_view::npos) return {};
  return path;
}

}  // namespace kerno
