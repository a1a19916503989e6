#pragma once

#include <cstddef>
#include <string_view>

#include "engine/read/log_file.h"

namespace kerno {

// How a log's bytes hold its text: as they are, or compressed.
enum class LogFormat { Plain, Gzip, Zstd, Xz, Bzip2 };

// The most first bytes that recognising a format looks at.
inline constexpr std::size_t kFormatHeadSize = 10;

// The format whose magic bytes `head`, the file's first bytes (kFormatHeadSize of them, fewer
// in a shorter file), begins with; never the file's name.
LogFormat FormatOfHead(std::string_view head);

// The format of a regular file, from its first bytes, read without moving anything; for other
// files the reading itself decides (OpenByteSource).
LogFormat FormatOfFile(const LogFile& log);

}  // namespace kerno
