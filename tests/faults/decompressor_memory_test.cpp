// The decompressors' memory through kerno-batch, under a limit on the address space as
// `ulimit -v` sets it: compressed logs whose windows or dictionaries do not fit in it together
// are decoded in turn and give the report of their text; one whose dictionary does not fit at
// all fails with the read error and the reason, once fewer workers have not helped. The logs are
// made by the formats' own tools and then told to need more memory than they do: a larger window or
// dictionary than the data uses decodes the same text. They are FIFOs held open a moment after
// their bytes, so that every decoder is under way at once unless the reader takes turns; nothing is
// timed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/faults/fault_runs.h"
#include "tests/support/child_process.h"
#include "tests/support/peak_memory.h"
#include "tests/support/scratch_dir.h"

namespace kerno::test {
namespace {

// CRC-32 of xz's headers (gzip's), bit by bit.
std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xffffffff;
  for (const unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

// What the tool makes of `text` read from a pipe, so that no size is known beforehand.
std::string Compressed(const std::string& tool, const std::string& text) {
  ChildOptions options;
  options.inputBytes = text;
  const ChildOutcome run = RunChild({tool, "-q", "-c"}, options);
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

// An .xz file of one block whose LZMA2 dictionary is `code` (2 or 3 times a power of two:
// 34 is 512 MiB, 37 is 1.5 GiB) instead of the one it was made with; the block header's CRC is
// made again.
std::string WithDictionary(std::string xz, unsigned char code) {
  constexpr std::size_t kBlock = 12;  // the block header follows the stream header
  const std::size_t size = (static_cast<unsigned char>(xz[kBlock]) + 1) * 4;
  // One filter and no sizes: the size byte, the flags, LZMA2's id, its one byte of properties.
  EXPECT_EQ(xz.substr(kBlock + 1, 3), std::string("\x00\x21\x01", 3));
  xz[kBlock + 4] = static_cast<char>(code);
  const std::uint32_t crc = Crc32(xz.substr(kBlock, size - 4));
  for (int i = 0; i < 4; ++i) xz[kBlock + size - 4 + i] = static_cast<char>(crc >> (8 * i));
  return xz;
}

// A zstd frame whose window is 128 MiB, the most `zstd -dc` takes unasked, instead of its own.
std::string WithLargestWindow(std::string zst) {
  // The frame header's descriptor: no single segment, so a window descriptor follows it.
  EXPECT_EQ(static_cast<unsigned char>(zst[4]) & 0x20, 0);
  zst[5] = static_cast<char>(17 << 3);  // 2^(10 + 17) bytes
  return zst;
}

bool Have(const std::string& tool) {
  return access(tool.c_str(), X_OK) == 0;
}

// FIFOs named `name`0, `name`1, ... in `dir`, and the child's options that feed each its bytes
// and hold them all open a second more: a decoder that has its memory keeps it meanwhile.
std::vector<std::string> Fifos(const ScratchDir& dir, std::size_t count) {
  std::vector<std::string> fifos;
  for (std::size_t i = 0; i < count; ++i) {
    fifos.push_back(dir / ("log" + std::to_string(i)));
    EXPECT_EQ(mkfifo(fifos.back().c_str(), 0600), 0);
  }
  return fifos;
}

void FeedAndHold(const std::vector<std::string>& fifos, const std::string& bytes,
                 std::chrono::milliseconds hold, const std::atomic<bool>& ended) {
  std::vector<int> fds;
  for (const std::string& fifo : fifos) {
    fds.push_back(open(fifo.c_str(), O_WRONLY));
    ASSERT_GE(fds.back(), 0);
    EXPECT_EQ(write(fds.back(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  const auto until = std::chrono::steady_clock::now() + hold;
  while (!ended && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (const int fd : fds) close(fd);
}

std::vector<std::string> LogArgs(const std::vector<std::string>& logs) {
  std::vector<std::string> args;
  for (const std::string& log : logs) args.insert(args.end(), {"--log", log});
  return args;
}

class DecompressorMemoryTest : public testing::Test {
 protected:
  void SetUp() override {
    if (kSanitizedBuild)
      GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than any limit";
    for (const char* tool : {"/usr/bin/xz", "/usr/bin/zstd"})
      if (!Have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/deps installs it)";
  }

  const std::string text_ = WideLog(2000);
};

// Eight .xz logs of 512 MiB dictionaries under 1.5 GiB, twelve .zst logs of 128 MiB windows
// under 1 GiB: together they would need 4 GiB and 1.5 GiB, and the run would fail for memory
// that one at a time, or two, never lacks.
TEST_F(DecompressorMemoryTest, DecodersThatDoNotFitTogetherTakeTurns) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t logs;
    std::uint64_t limit;
  };
  const std::vector<Case> cases = {
      {"xz, 512 MiB dictionaries", WithDictionary(Compressed("/usr/bin/xz", text_), 34), 8,
       std::uint64_t{1536} << 20},
      {"zstd, 128 MiB windows", WithLargestWindow(Compressed("/usr/bin/zstd", text_)), 12,
       std::uint64_t{1} << 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string whole;
    for (std::size_t i = 0; i < c.logs; ++i) whole += text_;
    WriteBytes(dir / "whole.log", whole);
    const ChildOutcome plain =
        RunBatch({"--log", dir / "whole.log", "--report", dir / "plain.html", "--all"});
    ASSERT_EQ(plain.status, 0) << plain.err;

    const std::vector<std::string> fifos = Fifos(dir, c.logs);
    ChildOptions limited;
    limited.memoryLimit = c.limit;
    limited.whileRunning = [&](pid_t, const std::atomic<bool>& ended) {
      FeedAndHold(fifos, c.bytes, std::chrono::seconds(1), ended);
    };
    std::vector<std::string> args = LogArgs(fifos);
    args.insert(args.end(), {"--report", dir / "r.html", "--all", "--jobs", "16"});
    const ChildOutcome run = RunBatch(args, limited);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, plain.out);
    EXPECT_EQ(ReadBytes(dir / "r.html"), ReadBytes(dir / "plain.html"));
  }
}

// A dictionary of 1.5 GiB under a limit of 1 GiB cannot be had even alone: the run fails with
// the read error, after fewer workers fared no better, and keeps the report.
TEST_F(DecompressorMemoryTest, ADictionaryBeyondTheMemoryIsTheReadError) {
  if (!MemoryLimitsHold()) GTEST_SKIP() << "the emulator keeps the memory limit from the program";
  ScratchDir dir;
  WriteBytes(dir / "big.xz", WithDictionary(Compressed("/usr/bin/xz", text_), 37));
  WriteBytes(dir / "r.html", kEarlierReport);
  ChildOptions limited = InFolder(dir.path().string());
  limited.memoryLimit = std::uint64_t{1} << 30;
  ExpectFailure(dir.path(), {"--log", "big.xz", "--report", "r.html", "--all", "--jobs", "4"},
                limited,
                kLogReadFailed +
                    "\nbig.xz\n圧縮データを展開するメモリが足りません。"
                    "（cannot allocate memory）\n");
}

}  // namespace
}  // namespace kerno::test
