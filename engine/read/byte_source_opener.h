#pragma once

#include <functional>
#include <memory>

#include "engine/read/byte_source.h"
#include "engine/read/log_file.h"

namespace kerno {

// The log's text, read front to back: the file's own bytes, or the text that a gzip, zstd, xz
// or bzip2 file holds, recognised by its first bytes (concatenated members, frames or
// streams are one text); a saved tally is refused (ThrowLogIsTally). `interrupted` is called
// before every read of the file and while a read waits for data (FileSource).
std::unique_ptr<ByteSource> OpenByteSource(const LogFile& log,
                                           std::function<void()> interrupted = {});

}  // namespace kerno
