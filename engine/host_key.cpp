#include "host_key.h"

#include <cstring>

#include "line_scan.h"

namespace kerno {

std::string_view MakeHostKey(std::string_view line, std::size_t hostEnd) {
  if (hostEnd == kNoPos) return {};
  // A "." is never the second byte of a two-byte character, so the dots can be found as
  // bytes, from the end, with the library's vectorised search.
  const char* host = line.data();
  const char* from = host + hostEnd;
  for (int found = 0; found < 3; ++found) {
    const void* dot = memrchr(host, '.', static_cast<std::size_t>(from - host));
    if (dot == nullptr) return found == 0 ? std::string_view() : line.substr(0, hostEnd);
    from = static_cast<const char*>(dot);
  }
  return line.substr(static_cast<std::size_t>(from - host) + 1,
                     hostEnd - static_cast<std::size_t>(from - host) - 1);
}

}  // namespace kerno
