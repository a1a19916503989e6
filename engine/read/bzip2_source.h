#pragma once

#include <memory>

#include "engine/read/byte_source.h"
#include "engine/read/file_source.h"
#include "engine/read/log_file.h"

namespace kerno {

// The text inside the bzip2 streams of `file`, one stream after another, as `bzip2 -dc` gives
// it; each block's and each stream's CRC is verified, and bytes after the last stream that
// start no stream are an error.
std::unique_ptr<ByteSource> OpenBzip2Source(const LogFile& log, std::unique_ptr<FileSource> file);

}  // namespace kerno
