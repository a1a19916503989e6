/*
 * Recognises gzip data by its first two bytes and inflates a buffer of one or more members into
 * one text, giving nothing unless the last member ends exactly at the buffer's end.
 */
#include "tests/fuzz/gzip_text.h"

#include <zlib.h>

#include <cstring>

namespace kerno::fuzz {

bool LooksLikeGzip(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
         static_cast<unsigned char>(bytes[1]) == 0x8B;
}

std::optional<std::string> GunzipMembers(std::string_view bytes) {
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::string text;
  char out[4096];
  bool ok = false;
  while (true) {
    stream.next_out = reinterpret_cast<Bytef*>(out);
    stream.avail_out = sizeof out;
    const int status = inflate(&stream, Z_NO_FLUSH);
    text.append(out, sizeof out - stream.avail_out);
    if (status == Z_STREAM_END) {
      if (stream.avail_in == 0) {
        ok = true;
        break;
      }
      // The reset leaves next_in and avail_in alone, so the next member is read from where this
      // one ended.
      if (inflateReset(&stream) != Z_OK) break;
    } else if (status != Z_OK && !(status == Z_BUF_ERROR && stream.avail_in > 0)) {
      break;  // corrupt, or the input ended inside a member
    }
  }
  inflateEnd(&stream);
  if (!ok) return std::nullopt;
  return text;
}

}  // namespace kerno::fuzz
