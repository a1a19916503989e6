/*
 * Tells from a file's first bytes how its text is packed, unpacks it with zlib, zstd, liblzma or
 * bzlib, and packs text the other way. TextOf asks PackingOf for the format and hands the bytes to
 * the matching decoder. Each decoder fills a 4096-byte buffer, appends what came out and sets its
 * bool once the text has passed kMostText, by at most one buffer. An empty optional stands for bad
 * input and for too much text alike; the bool tells them apart.
 */
#include "tests/fuzz/compressed_text.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <vector>

namespace kerno::fuzz {

namespace {

bool StartsWith(std::string_view bytes, std::string_view magic) {
  return bytes.substr(0, magic.size()) == magic;
}

// Zero bytes to the end after the data (the padding of tape and block tools), which gzip -dc
// and bzip2 -dc take as the end: any other byte after the data is not.
bool ZeroPadding(std::string_view rest) {
  // An empty rest passes too, so data that ends exactly with its last member or stream is
  // accepted.
  return rest.find_first_not_of('\0') == std::string_view::npos;
}

std::optional<std::string> Gunzip(std::string_view bytes, bool& tooLarge) {
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  // 15 is the largest window, and adding 16 makes zlib accept only the gzip wrapper and check its
  // trailer.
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
    // Exactly kMostText (67108864 bytes) still passes. Leaving here keeps ok false, so the partial
    // text is dropped.
    if (text.size() > kMostText) {
      tooLarge = true;
      break;
    }
    if (status == Z_STREAM_END) {
      const std::string_view rest(reinterpret_cast<const char*>(stream.next_in), stream.avail_in);
      if (ZeroPadding(rest)) {
        ok = true;
        break;
      }
      // The rest is not empty here, or ZeroPadding would have held. A zero byte followed by other
      // data is refused; otherwise the reset keeps next_in and avail_in, so the next turn reads
      // the following member, or fails on its header.
      if (rest[0] == '\0' || inflateReset(&stream) != Z_OK) break;
    } else if (status != Z_OK && !(status == Z_BUF_ERROR && stream.avail_in > 0)) {
      break;  // corrupt, or the input ended inside a member
    }
  }
  inflateEnd(&stream);
  if (!ok) return std::nullopt;
  return text;
}

std::optional<std::string> Unzstd(std::string_view bytes, bool& tooLarge) {
  ZSTD_DStream* stream = ZSTD_createDStream();
  ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
  std::string text;
  char out[4096];
  std::size_t status = 0;
  // A status of 0 means a frame is complete and flushed. Otherwise the decoder may still hold
  // output after the last input byte, so the loop goes on.
  while (in.pos < in.size || status != 0) {
    ZSTD_outBuffer buffer{out, sizeof out, 0};
    const std::size_t before = in.pos;
    status = ZSTD_decompressStream(stream, &buffer, &in);
    if (ZSTD_isError(status)) break;
    text.append(out, buffer.pos);
    if (text.size() > kMostText) {
      tooLarge = true;
      break;
    }
    if (in.pos == before && buffer.pos == 0) break;  // the input ended inside a frame
  }
  ZSTD_freeDStream(stream);
  // tooLarge is read as well as set, so it must be false on entry. It is tested because the frame
  // may end, with status 0, on the very call that passes the limit.
  if (tooLarge || ZSTD_isError(status) || status != 0) return std::nullopt;
  return text;
}

std::optional<std::string> Unxz(std::string_view bytes, bool& tooLarge) {
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&stream, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  stream.avail_in = bytes.size();
  std::string text;
  std::uint8_t out[4096];
  lzma_ret status = LZMA_OK;
  while (status == LZMA_OK) {
    stream.next_out = out;
    stream.avail_out = sizeof out;
    // All the input is there from the start, hence LZMA_FINISH on each call: with
    // LZMA_CONCATENATED the decoder reports the end only once told that no more input follows.
    // Truncated input ends the loop with an error status.
    status = lzma_code(&stream, LZMA_FINISH);
    text.append(reinterpret_cast<const char*>(out), sizeof out - stream.avail_out);
    if (text.size() > kMostText) {
      tooLarge = true;
      break;
    }
  }
  lzma_end(&stream);
  if (status != LZMA_STREAM_END) return std::nullopt;
  return text;
}

// Streams one after another, each whole; anything after the last is no stream.
std::optional<std::string> Bunzip2(std::string_view bytes, bool& tooLarge) {
  std::string text;
  std::size_t at = 0;
  while (at < bytes.size()) {
    bz_stream stream;
    std::memset(&stream, 0, sizeof stream);
    // Each stream gets a decoder of its own, since bzlib has no call to reset one.
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return std::nullopt;
    stream.next_in = const_cast<char*>(bytes.data() + at);
    stream.avail_in = static_cast<unsigned>(bytes.size() - at);
    char out[4096];
    int status = BZ_OK;
    while (status == BZ_OK) {
      stream.next_out = out;
      stream.avail_out = sizeof out;
      const unsigned before = stream.avail_in;
      status = BZ2_bzDecompress(&stream);
      text.append(out, sizeof out - stream.avail_out);
      if (text.size() > kMostText) {
        tooLarge = true;
        break;
      }
      // bzlib returns BZ_OK even when it can do nothing more, so no progress in input or output
      // means a truncated stream; without this the loop would never end.
      if (status == BZ_OK && stream.avail_in == before && stream.avail_out == sizeof out) break;
    }
    // Counted back from the end: of 100 bytes with 30 unread, the next stream starts at 70.
    at = bytes.size() - stream.avail_in;
    BZ2_bzDecompressEnd(&stream);
    if (status != BZ_STREAM_END) return std::nullopt;
    if (ZeroPadding(bytes.substr(at))) break;
  }
  return text;
}

}  // namespace

Packing PackingOf(std::string_view bytes) {
  using namespace std::string_view_literals;
  if (StartsWith(bytes, "\x1f\x8b"sv)) return Packing::Gzip;
  if (StartsWith(bytes, "\x28\xb5\x2f\xfd"sv)) return Packing::Zstd;
  // Only the high four bits of the first byte are fixed, so 0x50 to 0x5F all match. The size test
  // comes first because bytes[0] and substr(1, 3) need those bytes.
  if (bytes.size() >= 4 && (static_cast<unsigned char>(bytes[0]) >> 4) == 5 &&
      bytes.substr(1, 3) == "\x2a\x4d\x18"sv)
    return Packing::Zstd;
  // The sv suffix keeps the magic's last byte, a zero, which a plain C string would lose.
  if (StartsWith(bytes, "\xfd\x37\x7a\x58\x5a\x00"sv)) return Packing::Xz;
  if (bytes.size() >= 10 && StartsWith(bytes, "BZh"sv) && bytes[3] >= '1' && bytes[3] <= '9' &&
      (bytes.substr(4, 6) == "1AY&SY"sv || bytes.substr(4, 6) == "\x17\x72\x45\x38\x50\x90"sv))
    return Packing::Bzip2;
  return Packing::Plain;
}

std::optional<std::string> TextOf(std::string_view bytes, bool* tooLarge) {
  bool large = false;
  std::optional<std::string> text;
  switch (PackingOf(bytes)) {
    case Packing::Gzip:
      text = Gunzip(bytes, large);
      break;
    case Packing::Zstd:
      text = Unzstd(bytes, large);
      break;
    case Packing::Xz:
      text = Unxz(bytes, large);
      break;
    case Packing::Bzip2:
      text = Bunzip2(bytes, large);
      break;
    // Plain text is returned whatever its size, and the caller's tooLarge is left untouched.
    case Packing::Plain:
      return std::string(bytes);
  }
  if (tooLarge != nullptr) *tooLarge = large;
  // Unxz may return a text although it set large, when one call both passes the limit and ends the
  // stream.
  if (large) return std::nullopt;
  return text;
}

std::string Packed(Packing packing, std::string_view text) {
  std::vector<char> out;
  switch (packing) {
    case Packing::Plain:
      return std::string(text);
    case Packing::Gzip: {
      z_stream stream;
      std::memset(&stream, 0, sizeof stream);
      deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
      // Room for the worst case, so that a single deflate call with Z_FINISH can write everything.
      out.resize(deflateBound(&stream, text.size()) + 32);
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
      stream.avail_in = static_cast<uInt>(text.size());
      stream.next_out = reinterpret_cast<Bytef*>(out.data());
      stream.avail_out = static_cast<uInt>(out.size());
      deflate(&stream, Z_FINISH);
      out.resize(stream.total_out);
      deflateEnd(&stream);
      break;
    }
    case Packing::Zstd: {
      out.resize(ZSTD_compressBound(text.size()));
      // ZSTD_compress runs before the outer resize, so it writes into the full buffer, which is
      // then cut to the compressed size.
      out.resize(ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3));
      break;
    }
    case Packing::Xz: {
      out.resize(lzma_stream_buffer_bound(text.size()));
      // Both the position to start writing at and, afterwards, the number of bytes written.
      std::size_t size = 0;
      lzma_easy_buffer_encode(1, LZMA_CHECK_CRC64, nullptr,
                              reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                              reinterpret_cast<std::uint8_t*>(out.data()), &size, out.size());
      out.resize(size);
      break;
    }
    case Packing::Bzip2: {
      // bzlib asks for one percent more than the input plus 600 bytes: 1000 bytes of text get
      // 1610. The call takes size as the capacity and replaces it with the length used.
      unsigned size = static_cast<unsigned>(text.size() + text.size() / 100 + 600);
      out.resize(size);
      BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(text.data()),
                               static_cast<unsigned>(text.size()), 1, 0, 0);
      out.resize(size);
      break;
    }
  }
  return std::string(out.begin(), out.end());
}

}  // namespace kerno::fuzz
