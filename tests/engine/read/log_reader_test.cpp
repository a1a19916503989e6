#include "engine/read/log_reader.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/entry_points.h"
#include "engine/read/log_file.h"
#include "engine/run/log_scan.h"
#include "engine/scan/line_scan.h"
#include "engine/threads/worker_threads.h"

namespace kerno {
namespace {

namespace fs = std::filesystem;

// The lines of a text split the plain way: LF, CR LF and lone CR end a line.
std::vector<std::string> ReferenceLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      lines.push_back(current);
      current.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      current += c;
    }
  }
  if (!current.empty()) lines.push_back(current);
  return lines;
}

class LogReaderTest : public ::testing::Test {
 protected:
  fs::path dir_ = fs::temp_directory_path() / ("kerno-reader-" + std::to_string(getpid()));
  void SetUp() override { fs::create_directories(dir_); }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& text) {
    const fs::path path = dir_ / "access.log";
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  // The lines ReadLogBlocks hands out, in file order.
  static std::vector<std::string> ReadLines(const std::string& path, unsigned jobs,
                                            std::uint64_t chunk) {
    return ReadLines(std::vector<std::string>{path}, jobs, ReadSizes{.chunk = chunk});
  }

  static std::vector<std::string> ReadLines(const std::vector<std::string>& paths, unsigned jobs,
                                            const ReadSizes& sizes) {
    std::vector<std::unique_ptr<LogFile>> files;
    std::vector<const LogFile*> logs;
    for (const auto& p : paths) {
      files.push_back(std::make_unique<LogFile>(p));
      logs.push_back(files.back().get());
    }
    std::mutex lock;
    std::map<std::uint64_t, std::vector<std::string>> byBlock;
    // A line the reader can hold whole is not streamed.
    const std::uint64_t heldWhole =
        std::min<std::uint64_t>(sizes.block != 0 ? sizes.block : 256u << 10,
                                sizes.heldPast != 0 ? sizes.heldPast : kHeldPastChunk);
    ReadLogBlocks(logs, jobs, LinesInto(lock, byBlock, heldWhole), nullptr, sizes);
    std::vector<std::string> all;
    for (auto& [block, lines] : byBlock) all.insert(all.end(), lines.begin(), lines.end());
    return all;
  }

  // Puts each block's lines into `byBlock` under its number; a long line, at least `heldWhole`
  // bytes short of one, is put together again from its pieces (this scan holds it whole) and
  // is a block of one line.
  static LogVisitor LinesInto(std::mutex& lock,
                              std::map<std::uint64_t, std::vector<std::string>>& byBlock,
                              std::uint64_t heldWhole = 1) {
    LogVisitor visit;
    visit.block = [&](unsigned, std::uint64_t block, const char* begin, const char* end) {
      std::vector<std::string> lines;
      ScanBlock<ScanMode::Full>(begin, end, {}, [&](std::string_view line, const LineScan&) {
        lines.emplace_back(line);
      });
      std::lock_guard<std::mutex> hold(lock);
      EXPECT_TRUE(byBlock.emplace(block, std::move(lines)).second);
    };
    visit.scanLong = [](LongLine& line) {
      CompactLine whole;
      for (std::string_view piece = line.Next(); !piece.empty(); piece = line.Next())
        whole.text += piece;
      return whole;
    };
    visit.longLine = [&, heldWhole](unsigned, std::uint64_t block, const CompactLine& line) {
      EXPECT_GE(line.text.size() + 1, heldWhole) << "a line the reader could hold was streamed";
      std::lock_guard<std::mutex> hold(lock);
      EXPECT_TRUE(byBlock.emplace(block, std::vector<std::string>{line.text}).second);
    };
    return visit;
  }
};

TEST_F(LogReaderTest, SameLinesForEveryChunkSizeAndThreadCount) {
  // Line ends of every kind, two-byte characters and a long line, so that chunk edges fall
  // inside CR LF pairs, inside characters and inside lines.
  std::mt19937 random(7);
  const std::vector<std::string> pieces = {
      "a",  "GET /x.html HTTP/1.0", "\x83\x40", "\x81", " - - ", "\n", "\r\n",
      "\r", std::string(300, 'y')};
  std::string text;
  for (int i = 0; i < 400; ++i) text += pieces[random() % pieces.size()];
  text += "last line without end";
  const std::string path = Write(text);
  const std::vector<std::string> expected = ReferenceLines(text);
  for (std::uint64_t chunk : {1u, 2u, 3u, 7u, 64u, 333u, 4096u, 1u << 20}) {
    for (unsigned jobs : {1u, 2u, 3u}) {
      SCOPED_TRACE("chunk " + std::to_string(chunk) + ", jobs " + std::to_string(jobs));
      EXPECT_EQ(ReadLines(path, jobs, chunk), expected);
    }
  }
}

// A part of a file between two line starts reads as a file of those bytes would, at every
// chunk size: its first chunk starts a line, and the file ends at its end, also for a line
// streamed past its chunk.
TEST_F(LogReaderTest, APartBetweenLineStarts) {
  std::mt19937 random(5);
  std::string text;
  std::vector<std::uint64_t> starts = {0};
  for (int i = 0; i < 300; ++i) {
    text += i % 50 == 7 ? std::string(5000, 'L') : "line " + std::to_string(random());
    text += i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\rx\n";
    starts.push_back(text.size());
  }
  const std::string path = Write(text + "an unended last line");
  LogFile log(path);
  for (const auto& [from, to] :
       std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, starts[100]},
                                                            {starts[1], starts[2]},
                                                            {starts[33], starts[250]},
                                                            {starts[299], text.size()},
                                                            {starts[7], starts[7]},
                                                            {starts[150], text.size() + 20}}) {
    for (const ReadSizes sizes : {ReadSizes{.chunk = 61}, ReadSizes{.chunk = 97, .heldPast = 300},
                                  ReadSizes{.chunk = 4096}, ReadSizes{}}) {
      for (const unsigned jobs : {1u, 3u}) {
        SCOPED_TRACE(std::to_string(from) + "-" + std::to_string(to) + ", chunk " +
                     std::to_string(sizes.chunk) + ", jobs " + std::to_string(jobs));
        std::mutex lock;
        std::map<std::uint64_t, std::vector<std::string>> byBlock;
        ReadLogBlocks({LogRead{&log, from, to}}, jobs, LinesInto(lock, byBlock), nullptr, sizes);
        std::vector<std::string> lines;
        for (auto& [block, some] : byBlock) lines.insert(lines.end(), some.begin(), some.end());
        const std::string expected = (text + "an unended last line").substr(from, to - from);
        EXPECT_EQ(lines, ReferenceLines(expected));
      }
    }
  }
}

TEST_F(LogReaderTest, LinesLongerThanWhatAChunkReadsAhead) {
  // A worker that reads its chunk into a buffer reads a few KiB past the chunk's end for the
  // line across it; a longer line grows the buffer while it holds bytes, which must keep them.
  std::mt19937 random(11);
  std::string text;
  for (int i = 0; i < 12; ++i) {
    text += std::string(1000 + random() % 150'000, static_cast<char>('a' + i));
    text += i % 3 == 0 ? "\r\n" : "\n";
  }
  const std::string path = Write(text);
  for (std::uint64_t chunk : {1000u, 65'536u, 0u}) {
    for (unsigned jobs : {1u, 3u}) {
      SCOPED_TRACE("chunk " + std::to_string(chunk) + ", jobs " + std::to_string(jobs));
      EXPECT_EQ(ReadLines(path, jobs, chunk), ReferenceLines(text));
    }
  }
}

TEST_F(LogReaderTest, EdgesOfTheFile) {
  for (const std::string text : {"", "\n", "\r", "\r\n", "x", "\n\n", "x\r", "\r\r\n"}) {
    const std::string path = Write(text);
    for (std::uint64_t chunk : {1u, 2u, 1000u}) {
      SCOPED_TRACE(std::to_string(text.size()) + " bytes, chunk " + std::to_string(chunk));
      EXPECT_EQ(ReadLines(path, 2, chunk), ReferenceLines(text));
    }
  }
}

TEST_F(LogReaderTest, FilesOfWholePages) {
  // The bytes after the last line lie on the page after the file's last one.
  for (const std::string& text :
       {std::string(4095, 'x') + "\n", std::string(8191, 'y') + "\r", std::string(4096, 'z')}) {
    const std::string path = Write(text);
    for (unsigned jobs : {1u, 2u, 3u}) {
      SCOPED_TRACE(std::to_string(text.size()) + " bytes, jobs " + std::to_string(jobs));
      EXPECT_EQ(ReadLines(path, jobs, 4096), ReferenceLines(text));
    }
  }
}

TEST_F(LogReaderTest, LogShortenedWhileRead) {
  // A rotation that truncates the log in place while its first block is being scanned. Cut
  // within that block, the scan has read zeros for the lost bytes; cut after it, the rest
  // would be a part of the log only. Either way the reading fails, and nothing crashes, whether
  // the chunks are mapped (one or two workers) or read into buffers.
  std::string text;
  for (int i = 0; text.size() < 300'000; ++i) text += "line " + std::to_string(i) + "\n";
  const std::string path = Write(text);
  const auto read = [&](unsigned jobs, std::size_t kept) {
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
    Write(text);
    LogFile log(path);
    std::mutex lock;
    LogVisitor visit;
    visit.block = [&](unsigned, std::uint64_t block, const char* begin, const char* end) {
      std::lock_guard<std::mutex> hold(lock);
      if (block == 0) {
        EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(kept)), 0);
      }
      ScanBlock<ScanMode::Full>(begin, end, {}, [](std::string_view, const LineScan&) {});
    };
    ReadLogBlocks({&log}, jobs, visit, nullptr, {.chunk = 100'000});
  };
  for (std::size_t kept : {std::size_t{10'000}, std::size_t{150'000}, std::size_t{0}}) {
    for (unsigned jobs : {1u, 2u, 3u}) {
      SCOPED_TRACE("cut to " + std::to_string(kept) + ", jobs " + std::to_string(jobs));
      try {
        read(jobs, kept);
        ADD_FAILURE() << "no read error";
      } catch (const RunError& e) {
        EXPECT_EQ(e.kind(), RunError::Kind::FileError);
        EXPECT_EQ(std::string(e.what()),
                  std::string(kLogReadFailed) + "\n" + path + "\n" + kShortenedWhileRead);
      }
    }
  }
}

TEST_F(LogReaderTest, PipesAreReadFrontToBack) {
  const std::string text = "a\r\nb\rc\n" + std::string(5u << 20, 'z') + "\r\nd";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n =
          write(fds[1], text.data() + done, std::min<std::size_t>(4093, text.size() - done));
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    close(fds[1]);
  });
  const std::vector<std::string> lines = ReadLines("/dev/fd/" + std::to_string(fds[0]), 4, 0);
  writer.join();
  close(fds[0]);
  EXPECT_EQ(lines, ReferenceLines(text));
}

// A worker with no block to scan is told so while it waits (it then counts what the others
// handed it), on its own thread and never while it scans a block; the lines are unchanged.
// One slow pipe is read by a thread of its own, two by the workers themselves, which then hand
// blocks to a worker that waits and are idle after each such block.
TEST_F(LogReaderTest, WorkersWaitingForASlowReadAreIdle) {
  for (const int pipes : {1, 2}) {
    SCOPED_TRACE(std::to_string(pipes) + " pipes");
    std::vector<std::string> texts;
    std::vector<std::unique_ptr<LogFile>> logs;
    std::vector<const LogFile*> order;
    std::vector<std::thread> writers;
    std::vector<int> readEnds;
    for (int p = 0; p < pipes; ++p) {
      std::string text;
      for (int i = 0; i < 3000; ++i)
        text += "p" + std::to_string(p) + "h" + std::to_string(i) + " - - [x:1] GET /a.html\n";
      texts.push_back(text);
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      readEnds.push_back(fds[0]);
      writers.emplace_back([text, fd = fds[1]] {
        constexpr std::size_t kPiece = 4096;
        for (std::size_t done = 0; done < text.size(); done += kPiece) {
          const std::size_t n = std::min(kPiece, text.size() - done);
          if (write(fd, text.data() + done, n) != static_cast<ssize_t>(n)) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        close(fd);
      });
      logs.push_back(std::make_unique<LogFile>("/dev/fd/" + std::to_string(fds[0])));
      order.push_back(logs.back().get());
    }
    constexpr unsigned kJobs = 3;
    std::array<std::atomic<bool>, kJobs> scanning{};
    std::atomic<int> idle{0};
    std::mutex lock;
    std::map<std::uint64_t, std::vector<std::string>> byBlock;
    LogVisitor visit = LinesInto(lock, byBlock);
    visit.block = [&, lines = visit.block](unsigned worker, std::uint64_t block, const char* begin,
                                           const char* end) {
      EXPECT_FALSE(scanning[worker].exchange(true)) << "two blocks at once on one worker";
      lines(worker, block, begin, end);
      scanning[worker] = false;
    };
    visit.idle = [&](unsigned worker) {
      ASSERT_LT(worker, kJobs);
      EXPECT_FALSE(scanning[worker]);
      ++idle;
    };
    ReadLogBlocks(order, kJobs, visit);
    for (std::thread& writer : writers) writer.join();
    logs.clear();
    for (const int fd : readEnds) close(fd);
    EXPECT_GT(idle, 0);
    std::vector<std::string> lines;
    for (auto& [block, held] : byBlock) lines.insert(lines.end(), held.begin(), held.end());
    std::string all;
    for (const std::string& text : texts) all += text;
    EXPECT_EQ(lines, ReferenceLines(all));
  }
}

TEST_F(LogReaderTest, OpenFailuresCarryNameAndReason) {
  auto message = [](const std::string& name) {
    try {
      LogFile log(name);
    } catch (const RunError& e) {
      EXPECT_EQ(e.kind(), RunError::Kind::FileError);
      return std::string(e.what());
    }
    return std::string("opened");
  };
  const std::string missing = (dir_ / "missing.log").string();
  EXPECT_EQ(message(missing),
            std::string(kCannotOpenLog) + "\n" + missing + "\nNo such file or directory");
  EXPECT_EQ(message(dir_.string()),
            std::string(kCannotOpenLog) + "\n" + dir_.string() + "\nIs a directory");
  EXPECT_EQ(message(""), std::string(kCannotOpenLog) + "\n\nNo such file or directory");
}

// gzip's own tool, so that the test does not trust our reading of our own writing.
std::string Gzip(const std::string& path) {
  const std::string command = "gzip -kf '" + path + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return path + ".gz";
}

// Lines longer than the reader holds whole are streamed in pieces, from chunks and from a
// stream, and put together they are the lines; the lines around them, those read with a long
// line's end among them, and line ends of every kind at the edges of pieces stay as they are.
TEST_F(LogReaderTest, LongLinesComeInPiecesThatMakeTheLine) {
  std::mt19937 random(3);
  const std::vector<std::string> ends = {"\n", "\r\n", "\r"};
  std::string text;
  for (int i = 0; i < 300; ++i) {
    const std::size_t length = random() % 5 == 0 ? 20 + random() % 400 : random() % 12;
    text += std::string(length, static_cast<char>('a' + i % 26)) + ends[random() % 3];
  }
  text += std::string(500, 'z');  // a long last line without an end
  const std::string path = Write(text);
  const std::string gz = Gzip(path);
  const std::vector<std::string> expected = ReferenceLines(text);
  for (const ReadSizes sizes : {ReadSizes{.chunk = 64, .block = 16, .heldPast = 8},
                                ReadSizes{.chunk = 1000, .block = 100, .heldPast = 30},
                                ReadSizes{.chunk = 7, .block = 9, .heldPast = 1}}) {
    for (const unsigned jobs : {1u, 2u, 3u}) {
      SCOPED_TRACE(::testing::Message()
                   << "chunk " << sizes.chunk << ", block " << sizes.block << ", jobs " << jobs);
      EXPECT_EQ(ReadLines({path}, jobs, sizes), expected);
      EXPECT_EQ(ReadLines({gz}, jobs, sizes), expected);
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      std::thread writer([&] {
        for (std::size_t done = 0; done < text.size();) {
          const ssize_t n =
              write(fds[1], text.data() + done, std::min<std::size_t>(97, text.size() - done));
          if (n <= 0) break;
          done += static_cast<std::size_t>(n);
        }
        close(fds[1]);
      });
      EXPECT_EQ(ReadLines({"/dev/fd/" + std::to_string(fds[0])}, jobs, sizes), expected);
      writer.join();
      close(fds[0]);
    }
  }
}

TEST_F(LogReaderTest, GzipLogsReadAsTheTextTheyHold) {
  std::string text;
  for (int i = 0; i < 20000; ++i) {
    text.append("h").append(std::to_string(i)).append(" - - [x:1] GET /a.html HTTP/1.0\r\n");
  }
  text += "last";
  const std::string gz = Gzip(Write(text));
  EXPECT_EQ(ReadLines(gz, 3, 0), ReferenceLines(text));

  // Concatenated members are one text; a member boundary may fall inside a line.
  const fs::path a = dir_ / "a.log", b = dir_ / "b.log";
  std::ofstream(a, std::ios::binary) << "one\ntw";
  std::ofstream(b, std::ios::binary) << "o\nthree";
  const std::string joined = (dir_ / "joined.gz").string();
  const std::string cat =
      "cat '" + Gzip(a.string()) + "' '" + Gzip(b.string()) + "' > '" + joined + "'";
  ASSERT_EQ(std::system(cat.c_str()), 0);
  EXPECT_EQ(ReadLines(joined, 2, 0), (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(LogReaderTest, DamagedGzipIsAReadError) {
  std::string text(100000, 'x');
  const std::string gz = Gzip(Write(text));
  std::string bytes;
  {
    std::ifstream in(gz, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const fs::path truncated = dir_ / "truncated.gz", corrupt = dir_ / "corrupt.gz";
  std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  std::string damaged = bytes;
  for (std::size_t i = 20; i < 60; ++i) damaged[i] = static_cast<char>(~damaged[i]);
  std::ofstream(corrupt, std::ios::binary) << damaged;
  for (const fs::path& p : {truncated, corrupt}) {
    SCOPED_TRACE(p.string());
    try {
      ReadLines(p.string(), 2, 0);
      ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
      EXPECT_EQ(e.kind(), RunError::Kind::FileError);
      EXPECT_EQ(
          std::string(e.what()).rfind(std::string(kLogReadFailed) + "\n" + p.string() + "\n", 0),
          0u)
          << e.what();
    }
  }
}

TEST_F(LogReaderTest, SeveralFilesAreOneLogInTheirOrder) {
  const fs::path a = dir_ / "a.log", b = dir_ / "b.log";
  std::ofstream(a, std::ios::binary) << "a1\na2";
  std::ofstream(b, std::ios::binary) << "b1\r\nb2\n";
  for (unsigned jobs : {1u, 3u})
    EXPECT_EQ(ReadLines({a.string(), Gzip(b.string()), a.string()}, jobs, {.chunk = 2}),
              (std::vector<std::string>{"a1", "a2", "b1", "b2", "a1", "a2"}));
}

// Counts nothing: keeps the lines in the order they are scanned.
struct LinesInArrivalOrder {
  std::mutex* lock;
  std::vector<std::string>* lines;
  void Count(std::string_view line, const LineScan&) {
    std::lock_guard<std::mutex> hold(*lock);
    lines->emplace_back(line);
  }
  void Flush() {}
};

// Tells when the reading has consumed `bytes` of the regular files' bytes.
class ConsumedSignal : public RunObserver {
 public:
  explicit ConsumedSignal(std::uint64_t bytes) : bytes_(bytes) {}
  void Progress(std::uint64_t done, std::uint64_t) override {
    std::lock_guard<std::mutex> hold(lock_);
    reached_ = reached_ || done >= bytes_;
    changed_.notify_all();
  }
  bool Cancelled() override { return false; }
  // Waits for it (at most `limit`, so that a reader that reads the files one after another
  // fails the test instead of hanging it).
  void Wait(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, limit, [&] { return reached_; });
  }

 private:
  std::uint64_t bytes_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool reached_ = false;
};

// The files of a set are read at once. Here the first log is a pipe whose writer waits until
// the second, a compressed file, has been read to its end: its lines are scanned before any of
// the first's. The lines still come in the files' order, and the stamps are those of the
// first file's first line and of the last file's last line.
TEST_F(LogReaderTest, FilesThatFinishInAnotherOrderKeepTheirPlaces) {
  const auto lines = [](const std::string& day, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      text += "h" + std::to_string(i) + " - - [" + day + "/May/2024:10:00:00 +0900] \"GET /" +
              std::to_string(i) + ".html HTTP/1.0\" 200 1\n";
    }
    return text;
  };
  const std::string first = lines("01", 300), second = lines("02", 20000);
  const fs::path plain = dir_ / "second.log";
  std::ofstream(plain, std::ios::binary) << second;
  const std::string compressed = Gzip(plain.string());
  const std::uint64_t compressedSize = fs::file_size(compressed);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ConsumedSignal secondRead(compressedSize);
  std::thread writer([&] {
    secondRead.Wait(std::chrono::seconds(60));
    const ssize_t put = write(fds[1], first.data(), first.size());
    EXPECT_EQ(put, static_cast<ssize_t>(first.size()));
    close(fds[1]);
  });
  std::vector<std::string> arrived;
  std::mutex lock;
  LogStamps stamps;
  {
    LogFile pipeLog("/dev/fd/" + std::to_string(fds[0]));
    LogFile secondLog(compressed);
    std::vector<LinesInArrivalOrder> tallies(2, LinesInArrivalOrder{&lock, &arrived});
    stamps = ScanLog<ScanMode::Full>(std::vector<const LogFile*>{&pipeLog, &secondLog}, 2,
                                     ScanTerms{}, &secondRead, tallies);
  }
  writer.join();
  close(fds[0]);

  ASSERT_EQ(arrived.size(), ReferenceLines(first + second).size());
  EXPECT_EQ(arrived.front(), ReferenceLines(second).front()) << "the first log came first";
  EXPECT_EQ(stamps.first, "01/May/2024");
  EXPECT_EQ(stamps.last, "02/May/2024");
  EXPECT_EQ(ReadLines({"/dev/null", compressed}, 2, {}), ReferenceLines(second));
}

}  // namespace
}  // namespace kerno
