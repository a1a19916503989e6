// The gzip reading: the member's header read in pieces, and the members' text through the
// reader, with the reasons of its failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/entry_points.h"
#include "engine/messages.h"
#include "engine/read/byte_source_opener.h"
#include "engine/read/gzip_header.h"
#include "engine/read/log_file.h"

namespace kerno {
namespace {

// CRC-32 of gzip, bit by bit: the test's own, not the library's the reader uses.
std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xffffffff;
  for (unsigned char c : bytes) {
    crc ^= c;
    // 0 - (crc & 1) is all ones if the low bit is set and zero if not, so the polynomial is mixed
    // in only when a one is shifted out.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

// A header with every optional field: extra field, file name, comment and header CRC.
std::string FullHeader() {
  // Flags 0x1e are bits 1 to 4: header CRC, extra field, name and comment. The length is given
  // because the literal holds zero bytes, at which the string would otherwise end.
  std::string header("\x1f\x8b\x08\x1e\0\0\0\0\0\x03", 10);
  header += std::string("\x05\0", 2) + "extra";
  header += std::string("access.log\0", 11);
  header += std::string("a comment\0", 10);
  // The header CRC is the low 16 bits of the CRC-32 of the bytes before it, low byte first.
  const std::uint32_t crc = Crc32(header);
  header += static_cast<char>(crc & 0xff);
  header += static_cast<char>((crc >> 8) & 0xff);
  return header;
}

// Feeds `bytes` to a header in pieces of `piece` bytes; the bytes after the header are left.
struct Fed {
  const char* invalid = nullptr;
  bool done = false;
  std::string left;
};
Fed Feed(const std::string& bytes, std::size_t piece) {
  GzipHeader header;
  Fed fed;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const std::string part = bytes.substr(at, piece);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(part.data());
    std::size_t size = part.size();
    // Take moves `p` and `size` past the bytes it used, so what remains belongs to the data after
    // the header; once the header is done, later pieces remain whole.
    fed.invalid = header.Take(p, size);
    if (fed.invalid != nullptr) return fed;
    fed.left.append(reinterpret_cast<const char*>(p), size);
  }
  fed.done = header.Done();
  return fed;
}

TEST(GzipHeader, EndsWhereItsFieldsEndInPiecesOfAnySize) {
  const std::string plain("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10);
  for (const std::string& header : {plain, FullHeader()}) {
    // From single bytes, which cut every longer field, up to one piece that holds the header and
    // the data together.
    for (std::size_t piece = 1; piece <= header.size() + 4; ++piece) {
      SCOPED_TRACE("header of " + std::to_string(header.size()) + " bytes, pieces of " +
                   std::to_string(piece));
      const Fed fed = Feed(header + "DATA", piece);
      EXPECT_EQ(fed.invalid, nullptr);
      EXPECT_TRUE(fed.done);
      EXPECT_EQ(fed.left, "DATA");
    }
  }
  // Cut anywhere, it waits for the rest.
  const std::string header = FullHeader();
  for (std::size_t size = 0; size < header.size(); ++size) {
    const Fed fed = Feed(header.substr(0, size), 3);
    EXPECT_EQ(fed.invalid, nullptr);
    EXPECT_FALSE(fed.done) << size;
  }
}

TEST(GzipHeader, BadHeadersGiveTheirReason) {
  const std::string good = FullHeader();
  const auto changed = [&](std::size_t at, char to) {
    std::string bytes = good;
    bytes[at] = to;
    return bytes;
  };
  struct Case {
    std::string bytes;
    std::string reason;
  };
  // The full header is 40 bytes: byte 1 is the second magic byte, 2 the method, 3 the flags, where
  // 0x3e adds a reserved bit, and 20 the 'e' of access.log, a change that only the CRC can show.
  // The last byte is the high half of the stored CRC.
  const std::vector<Case> cases = {
      {changed(1, 'x'), "incorrect header check"},
      {changed(2, 7), "unknown compression method"},
      {changed(3, '\x3e'), "unknown header flags set"},
      {changed(20, 'X'), "header crc mismatch"},
      {changed(good.size() - 1, 0), "header crc mismatch"},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {std::size_t{1}, c.bytes.size()}) {
      const Fed fed = Feed(c.bytes, piece);
      ASSERT_NE(fed.invalid, nullptr) << c.reason;
      EXPECT_EQ(std::string(fed.invalid), c.reason);
    }
  }
}

namespace fs = std::filesystem;

// The text a reader gives for the file `name`.
std::string TextOf(const std::string& name) {
  LogFile log(name);
  const auto source = OpenByteSource(log);
  std::string text;
  char buffer[1000];
  while (const std::size_t got = source->Read(buffer, sizeof buffer)) text.append(buffer, got);
  return text;
}

class GzipSourceTest : public ::testing::Test {
 protected:
  fs::path dir_ = fs::temp_directory_path() / ("kerno-gzip-" + std::to_string(getpid()));
  void SetUp() override { fs::create_directories(dir_); }
  void TearDown() override { fs::remove_all(dir_); }

  // `text` compressed by gzip's own tool, without a name in the header.
  std::string Gzip(const std::string& text) {
    // -f lets a later call replace the text.gz of an earlier one, and -n leaves a bare header of
    // ten bytes, which the pipe test cuts off by that length.
    const fs::path plain = dir_ / "text";
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // gzip starts.
    std::ofstream(plain, std::ios::binary) << text;
    const std::string command = "gzip -n -f '" + plain.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(plain.string() + ".gz", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
};

// Members whose headers carry every field, through a pipe written a byte at a time: the
// headers and trailers arrive cut at all sorts of places.
TEST_F(GzipSourceTest, MembersWithEveryHeaderFieldThroughAPipeInSmallPieces) {
  std::string text1, text2;
  for (int i = 0; i < 3000; ++i) text1 += "line " + std::to_string(i) + "\n";
  for (int i = 0; i < 50; ++i) text2 += "other " + std::to_string(i) + "\r\n";
  std::string bytes;
  // The trailer covers only the text, so the ten-byte header can be swapped for a full one. The
  // empty member in the middle must add nothing and not end the reading.
  for (const std::string& text : {text1, text2, std::string(), text1})
    bytes += FullHeader() + Gzip(text).substr(10);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    for (const char c : bytes)
      if (write(fds[1], &c, 1) != 1) break;
    // Gives the reader its end of file; with this end open it would wait for more.
    close(fds[1]);
  });
  const std::string read = TextOf("/dev/fd/" + std::to_string(fds[0]));
  writer.join();
  // Closed only after the writer is done, since a write to a pipe without a reader raises SIGPIPE.
  close(fds[0]);
  EXPECT_EQ(read, text1 + text2 + text1);
}

TEST_F(GzipSourceTest, DamageGivesTheReason) {
  const std::string good = Gzip("some text\nand more\n");
  const auto changed = [&](std::size_t fromEnd) {
    std::string bytes = good;
    bytes[bytes.size() - fromEnd] = static_cast<char>(bytes[bytes.size() - fromEnd] ^ 1);
    return bytes;
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"cut in the data", good.substr(0, 14), kCompressedCutShort},
      {"cut in the trailer", good.substr(0, good.size() - 3), kCompressedCutShort},
      {"cut in the second header", good + good.substr(0, 5), kCompressedCutShort},
      {"wrong CRC", changed(8), "圧縮データの検査値が合いません。（incorrect data check）"},
      {"wrong length", changed(1), "圧縮データの検査値が合いません。（incorrect data check）"},
      {"garbage after the member", good + "x", kTrailingGarbage},
      // Zero padding ends the data; a byte after it is no member.
      {"zeros and a byte after the member", good + std::string(4, '\0') + "x", kTrailingGarbage},
      {"second header wrong", good + "\x1f\x8c" + good.substr(2),
       "圧縮ファイルのヘッダーが壊れています。（incorrect header check）"},
      {"damaged data", good.substr(0, 10) + std::string(4, '\xff') + good.substr(14),
       "圧縮データが壊れています。（invalid compressed block）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = Write("bad.gz", c.bytes);
    try {
      TextOf(name);
      ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
      EXPECT_EQ(e.kind(), RunError::Kind::FileError);
      EXPECT_EQ(std::string(e.what()), std::string(kLogReadFailed) + "\n" + name + "\n" + c.reason);
    }
  }
}

}  // namespace
}  // namespace kerno
