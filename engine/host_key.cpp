#include "host_key.h"

#include "line_scan.h"

namespace kerno {

std::string_view MakeHostKey(std::string_view line, std::size_t hostEnd) {
  if (hostEnd == kNoPos) return {};
  const std::string_view host = line.substr(0, hostEnd);
  // A "." is never the second byte of a two-byte character, so the dots can be found as bytes.
  std::size_t dot = host.rfind('.');
  if (dot == kNoPos) return {};
  for (int found = 1; found < 3; ++found) {
    if (dot == 0) return host;
    dot = host.rfind('.', dot - 1);
    if (dot == kNoPos) return host;
  }
  return host.substr(dot + 1);
}

}  // namespace kerno
