#pragma once

#include <memory>

#include "engine/read/byte_source.h"
#include "engine/read/file_source.h"
#include "engine/read/log_file.h"

namespace kerno {

// The text inside the xz streams of `file`, one stream after another (with the padding that
// may lie between them), as `xz -dc` gives it; each block's check is verified.
std::unique_ptr<ByteSource> OpenXzSource(const LogFile& log, std::unique_ptr<FileSource> file);

}  // namespace kerno
