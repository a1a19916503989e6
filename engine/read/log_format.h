#pragma once

#include <cstddef>
#include <string_view>

#include "engine/read/log_file.h"

namespace kerno {

// How a log's bytes hold its text: as they are, or compressed; or a saved tally, which holds
// no log's text at all.
enum class LogFormat { Plain, Gzip, Zstd, Xz, Bzip2, Tally };

// The magic that begins a saved tally (docs/tally-format.md): not text, and no compressed
// format's.
inline constexpr char kTallyMagic[8] = {'\x89', 'K', 'T', 'L', '\r', '\n', '\x1a', '\n'};

// The most first bytes that recognising a format looks at.
inline constexpr std::size_t kFormatHeadSize = 10;

// The format whose magic bytes `head`, the file's first bytes (kFormatHeadSize of them, fewer
// in a shorter file), begins with; never the file's name.
LogFormat FormatOfHead(std::string_view head);

// The format of a regular file, from its first bytes, read without moving anything; for other
// files the reading itself decides (OpenByteSource).
LogFormat FormatOfFile(const LogFile& log);

}  // namespace kerno
