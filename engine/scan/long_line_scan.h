#pragma once

#include <cstddef>

#include "engine/scan/compact_line.h"
#include "engine/scan/line_scan.h"
#include "engine/scan/long_line.h"

namespace kerno {

// How many bytes of each part that may become a name (the host key's text, the request path,
// a day stamp) are held in memory while the line streams; a longer part is kept by the line
// (LongLine::Keep) and read again when the line is done.
inline constexpr std::size_t kHeldInMemory = 256u << 10;

// Scans a line that streams in pieces, giving exactly what ScanBlock in `mode` and DateStamp
// give for the whole line: its flags, whether the reader's mode hands it over, and, for a line
// handed over, the parts that become its names. Only those parts are held, each of them only
// while it still can become a name: the text after the third-last dot of the host so far, the
// path after the first "GET " until " HTTP/", and the day stamp until its ":".
CompactLine ScanLongLine(ScanMode mode, LongLine& line, const ScanTerms& terms,
                         std::size_t heldInMemory = kHeldInMemory);

}  // namespace kerno
