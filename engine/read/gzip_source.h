#pragma once

#include <memory>

#include "engine/read/byte_source.h"
#include "engine/read/file_source.h"
#include "engine/read/log_file.h"

namespace kerno {

// The text inside the gzip members of `file`, one member after another, as `gzip -dc` gives
// it: each member's check value and length are verified, and bytes after the last member
// that start no member are an error.
std::unique_ptr<ByteSource> OpenGzipSource(const LogFile& log, std::unique_ptr<FileSource> file);

}  // namespace kerno
