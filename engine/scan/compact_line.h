#pragma once

#include <string>

#include "engine/scan/line_scan.h"

namespace kerno {

// What the counts and the day stamps need of a line too long to be held whole, made as it
// streamed: a short line that holds the parts of it that can become names and its time stamp,
// and a LineScan of the long line whose positions refer to the short one. MakeHostKey(text,
// scan.hostEnd), ContentName(text, scan) and ReadLineTime(text, scan.hostEnd) give what they
// give for the long line, and the flags are the long line's.
struct CompactLine {
  std::string text;   // the host key's text, " - - ", the time stamp, "GET ", the request
                      // path, " HTTP/"
  LineScan scan;      // positions in `text`; the fields the reader does not ask for as ScanBlock
                      // leaves them
  std::string stamp;  // DateStamp of the long line
  bool countable = false;  // whether ScanBlock in the reader's mode would hand the line over
};

}  // namespace kerno
