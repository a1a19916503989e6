/*
 * Picks the reader for a log by its first bytes: a decompressor stacked on the file's source, or
 * that source itself for plain text.
 */
#include "engine/read/byte_source_opener.h"

#include <string>

#include "engine/read/bzip2_source.h"
#include "engine/read/file_source.h"
#include "engine/read/gzip_source.h"
#include "engine/read/log_format.h"
#include "engine/read/xz_source.h"
#include "engine/read/zstd_source.h"

namespace kerno {

std::unique_ptr<ByteSource> OpenByteSource(const LogFile& log, std::function<void()> interrupted) {
  // The first bytes are read one at a time, so that a pipe gives no more than they are.
  std::string head;
  char byte;
  FileSource first(log, std::string(), interrupted);
  while (head.size() < kFormatHeadSize && first.Read(&byte, 1) == 1) head += byte;
  // The head is shorter than kFormatHeadSize, even empty, when the log ends early.
  const LogFormat format = FormatOfHead(head);
  // The bytes already taken go along with the new source, since a pipe cannot give them twice;
  // `interrupted` is moved only now because `first` needed its own copy.
  auto file = std::make_unique<FileSource>(log, std::move(head), std::move(interrupted));
  switch (format) {
    case LogFormat::Gzip:
      return OpenGzipSource(log, std::move(file));
    case LogFormat::Zstd:
      return OpenZstdSource(log, std::move(file));
    case LogFormat::Xz:
      return OpenXzSource(log, std::move(file));
    case LogFormat::Bzip2:
      return OpenBzip2Source(log, std::move(file));
    case LogFormat::Tally:
      ThrowLogIsTally(log.name());
    case LogFormat::Plain:
      break;
  }
  return file;
}

}  // namespace kerno
