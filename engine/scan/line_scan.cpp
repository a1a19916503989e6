/*
 * Handles single lines: the day stamp is cut out by plain searches, while the other fields come
 * from running the block scanner over a block of one line.
 */
#include "engine/scan/line_scan.h"

#include <string>

namespace kerno {

std::string_view DateStamp(std::string_view line) {
  std::size_t start = 0;
  const std::size_t hostEnd = line.find(" - - ");
  if (hostEnd != kNoPos) {
    // In "h - - [01/Jan:10" hostEnd is 1, so start becomes 6, then 7 past the bracket, and the
    // stamp is "01/Jan".
    start = hostEnd + 5;
    if (start < line.size()) start += CharLength(line, start);
  } else {
    for (int skipped = 0; skipped < 5 && start < line.size(); ++skipped)
      start += CharLength(line, start);
  }
  if (start >= line.size()) return {};
  const std::size_t colon = line.find(':', start);
  if (colon == kNoPos) return {};
  return line.substr(start, colon - start);
}

LineScan ScanLine(std::string_view line, const ScanTerms& terms) {
  // The block scanner needs readable bytes past the end; a copy gives them.
  std::string padded(line);
  padded.append(kScanPadding, '\0');
  LineScan result;
  // An empty line makes no callback, so result keeps its defaults.
  ScanBlock<ScanMode::Full>(padded.data(), padded.data() + line.size(), terms,
                            [&](std::string_view, const LineScan& scan) { result = scan; });
  return result;
}

}  // namespace kerno
