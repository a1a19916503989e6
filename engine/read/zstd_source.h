#pragma once

#include <memory>

#include "engine/read/byte_source.h"
#include "engine/read/file_source.h"
#include "engine/read/log_file.h"

namespace kerno {

// The text inside the zstd frames of `file`, one frame after another (skippable frames hold
// none), as `zstd -dc` gives it.
std::unique_ptr<ByteSource> OpenZstdSource(const LogFile& log, std::unique_ptr<FileSource> file);

}  // namespace kerno
