// Fuzzes the log reader: arbitrary bytes in one to three files, each perhaps compressed, read
// with 1 to 3 jobs and an arbitrary chunk size, the first file perhaps through a pipe, and
// perhaps with blocks and a length held whole so small that lines are streamed as long lines.
// The blocks must hold exactly the files' texts in order (a compressed file's text as its own
// tool gives it, whichever file is read first), and their lines must be those of a plain split
// of each file: LF, CR LF and a lone CR end a line, a last line may lack its end. A long line's
// pieces put together are the line, no shorter than what the reader holds whole, and the bytes
// the scan asks for again are the line's. A corrupt compressed file is a read error, and one
// that begins as a saved tally is refused.
//
// Input, read by FuzzedDataProvider from the end: a flag byte (bits 0-1 the jobs, bit 2 the
// pipe, bits 3, 6 and 7 all set: the bytes placed across the first block boundary of the
// default chunk size, bits 4-5 the number of files), the chunk size (4 bytes; 0 lets the reader
// choose), that boundary offset (otherwise, when odd, the small sizes: bits 1-6 a block of 8 to
// 71 bytes, bits 7-12 held whole up to 1 to 64 bytes past a chunk) and the two places where the
// second and third file start (2 bytes each), the packing (2 bytes: bits 3k to 3k+2 compress
// file k, 1 gzip, 2 zstd, 3 xz, 4 bzip2, others not; bit 15 compresses each file in two halves,
// as two members, frames or streams); the rest are the files' bytes.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/entry_points.h"
#include "engine/messages.h"
#include "engine/read/log_format.h"
#include "engine/read/log_reader.h"
#include "engine/run_error.h"
#include "engine/scan/line_scan.h"
#include "engine/threads/worker_threads.h"
#include "tests/fuzz/compressed_text.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/reference_scan.h"
#include "tests/fuzz/scratch_files.h"

namespace kerno::fuzz {
namespace {

// The reader's block and chunk size for up to seven workers; the bytes can be placed across
// its first boundary, where a line is cut or carried over.
constexpr std::size_t kDefaultBlock = 4u << 20;

struct Piece {
  std::uint64_t block;
  std::string bytes;
  bool longLine = false;  // bytes is a long line's text, without its line end
};

// Puts a long line's pieces together, checking that each has its padding, and has bytes of it
// kept (a stream's) and read again, as the line's scan does.
CompactLine WholeLongLine(kerno::LongLine& line) {
  CompactLine whole;
  for (std::string_view piece = line.Next(); !piece.empty(); piece = line.Next()) {
    volatile char sink = 0;
    for (std::size_t i = 0; i < kScanPadding; ++i) sink = sink + piece.data()[piece.size() + i];
    // Every third piece is kept, the others not: a stream's holes of bytes that were not kept
    // are never read.
    if (line.NeedsKeep() && whole.text.size() % 3 == 0) line.Keep(whole.text.size(), piece);
    const std::uint64_t at = whole.text.size();
    whole.text += piece;
    if (!line.NeedsKeep() || at % 3 == 0) {
      std::string again(piece.size(), '\0');
      line.Reread(at, again.data(), again.size());
      Require(again == piece, "bytes of a long line read again differ", Visible(again));
    }
  }
  return whole;
}

// Lines of 1023 letters and an LF, then one shorter line, `size` bytes in all.
std::string Filler(std::size_t size) {
  std::string filler;
  filler.reserve(size);
  while (filler.size() + 1024 <= size) filler.append(1023, 'a').push_back('\n');
  if (filler.size() < size) filler.append(size - filler.size() - 1, 'b').push_back('\n');
  return filler;
}

// Writes the bytes into a pipe on a thread of its own; the log opens the pipe's read end.
class PipeFeed {
 public:
  explicit PipeFeed(std::string bytes) : bytes_(std::move(bytes)) {
    Require(pipe(fds_) == 0, "cannot make a pipe");
    writer_ = std::thread([this] {
      std::size_t done = 0;
      while (done < bytes_.size()) {
        const ssize_t put = write(fds_[1], bytes_.data() + done, bytes_.size() - done);
        if (put <= 0) break;  // the reader has gone
        done += static_cast<std::size_t>(put);
      }
      close(fds_[1]);
    });
  }
  ~PipeFeed() { writer_.join(); }

  std::string Name() const { return "/proc/self/fd/" + std::to_string(fds_[0]); }
  // Once the log has opened the pipe anew, this end goes, so that the writer stops when the
  // log is closed early.
  void DropReadEnd() { close(fds_[0]); }

 private:
  std::string bytes_;
  int fds_[2] = {-1, -1};
  std::thread writer_;
};

std::string Joined(const std::vector<std::string>& parts) {
  std::string all;
  for (const std::string& p : parts) all += p;
  return all;
}

std::vector<std::string> LinesOf(const std::vector<std::string>& texts) {
  std::vector<std::string> lines;
  for (const std::string& t : texts)
    for (std::string_view line : SplitLines(t)) lines.emplace_back(line);
  return lines;
}

}  // namespace
}  // namespace kerno::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::signal(SIGPIPE, SIG_IGN);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kerno;
  using namespace kerno::fuzz;
  FuzzedDataProvider input(data, size);
  const std::uint8_t flags = input.ConsumeIntegral<std::uint8_t>();
  const unsigned jobs = 1 + (flags & 3) % 3;
  const bool throughPipe = (flags & 4) != 0;
  const bool acrossBoundary = (flags & 0xC8) == 0xC8;  // rare: 4 MiB a time
  const std::size_t fileCount = 1 + ((flags >> 4) & 3) % 3;
  const std::uint32_t chunkChoice = input.ConsumeIntegral<std::uint32_t>();
  const std::uint16_t boundaryOffset = input.ConsumeIntegral<std::uint16_t>();
  std::vector<std::size_t> cuts = {input.ConsumeIntegral<std::uint16_t>(),
                                   input.ConsumeIntegral<std::uint16_t>()};
  const std::uint16_t packing = input.ConsumeIntegral<std::uint16_t>();
  const std::string bytes = input.ConsumeRemainingBytesAsString();

  for (std::size_t& c : cuts) c %= bytes.size() + 1;
  cuts.resize(fileCount - 1);
  std::sort(cuts.begin(), cuts.end());
  std::vector<std::string> files;
  std::size_t from = 0;
  for (std::size_t c : cuts) {
    files.push_back(bytes.substr(from, c - from));
    from = c;
  }
  files.push_back(bytes.substr(from));
  if (acrossBoundary && PackingOf(files[0]) == Packing::Plain)
    files[0] = Filler(kDefaultBlock - boundaryOffset % (files[0].size() + 1)) + files[0];
  const Packing packings[] = {Packing::Plain, Packing::Gzip, Packing::Zstd, Packing::Xz,
                              Packing::Bzip2};
  for (std::size_t k = 0; k < files.size(); ++k) {
    const unsigned choice = (packing >> (3 * k)) & 7;
    if (choice == 0 || choice >= std::size(packings)) continue;
    if ((packing & 0x8000) != 0) {
      const std::size_t half = files[k].size() / 2;
      files[k] = Packed(packings[choice], std::string_view(files[k]).substr(0, half)) +
                 Packed(packings[choice], std::string_view(files[k]).substr(half));
    } else {
      files[k] = Packed(packings[choice], files[k]);
    }
  }
  // Small chunk sizes cut the files at every kind of place, but a few hundred chunks a file
  // are enough; 0 takes the reader's own, as it must for the bytes across its boundary.
  std::uint64_t chunk = acrossBoundary ? 0 : chunkChoice % (2 * files[0].size() + 64);
  if (chunk != 0) chunk = std::max<std::uint64_t>(chunk, bytes.size() / 512 + 1);
  ReadSizes sizes{.chunk = chunk};
  if (!acrossBoundary && (boundaryOffset & 1) != 0) {
    sizes.block = 8 + ((boundaryOffset >> 1) & 63);
    sizes.heldPast = 1 + ((boundaryOffset >> 7) & 63);
  }
  const std::uint64_t heldWhole =
      std::min<std::uint64_t>(sizes.block != 0 ? sizes.block : 256u << 10,
                              sizes.heldPast != 0 ? sizes.heldPast : kHeldPastChunk);

  std::vector<std::string> texts;
  bool corrupt = false;
  for (const std::string& f : files) {
    bool tooLarge = false;
    std::optional<std::string> text = TextOf(f, &tooLarge);
    if (tooLarge) return 0;
    corrupt = corrupt || !text;
    texts.push_back(text.value_or(std::string()));
  }

  // A file that begins as a saved tally is refused, whatever else the logs hold.
  const bool tally = std::any_of(files.begin(), files.end(), [](const std::string& f) {
    return f.starts_with(std::string_view(kTallyMagic, sizeof kTallyMagic));
  });

  std::mutex lock;
  std::vector<Piece> pieces;
  std::string failure;
  {
    std::optional<PipeFeed> feed;
    std::vector<std::unique_ptr<LogFile>> logs;
    try {
      for (std::size_t i = 0; i < files.size(); ++i) {
        if (i == 0 && throughPipe) {
          feed.emplace(files[0]);
          logs.push_back(std::make_unique<LogFile>(feed->Name()));
          feed->DropReadEnd();
        } else {
          logs.push_back(
              std::make_unique<LogFile>(WriteScratchFile("log" + std::to_string(i), files[i])));
        }
      }
    } catch (const RunError& e) {
      Require(tally && std::string(e.what()).starts_with(kLogIsTally), "a log could not be opened",
              e.what());
      return 0;
    }
    std::vector<const LogFile*> order;
    for (const auto& log : logs) order.push_back(log.get());

    const unsigned workers = WorkerCount(jobs);
    LogVisitor visit;
    visit.block = [&](unsigned worker, std::uint64_t block, const char* begin, const char* end) {
      Require(worker < workers, "a block went to a worker that does not exist");
      Require(begin <= end, "a block ends before it begins");
      // The padding must be readable: AddressSanitizer reports it when it is not.
      volatile char sink = 0;
      for (std::size_t i = 0; i < kScanPadding; ++i) sink = sink + end[i];
      std::lock_guard<std::mutex> hold(lock);
      pieces.push_back({block, std::string(begin, end)});
    };
    visit.scanLong = WholeLongLine;
    visit.longLine = [&](unsigned worker, std::uint64_t block, const CompactLine& line) {
      Require(worker < workers, "a long line went to a worker that does not exist");
      Require(line.text.size() + 1 >= heldWhole, "a line the reader could hold was streamed",
              Visible(line.text));
      std::lock_guard<std::mutex> hold(lock);
      pieces.push_back({block, line.text, true});
    };
    try {
      ReadLogBlocks(order, jobs, visit, nullptr, sizes);
    } catch (const RunError& e) {
      failure = e.what();
      Require(e.kind() == RunError::Kind::FileError, "a read failed with the wrong kind of error");
    }
    logs.clear();  // closes the pipe, so that its writer ends
  }

  if (tally) {
    Require(failure.starts_with(kLogIsTally) || (corrupt && failure.starts_with(kLogReadFailed)),
            "a saved tally was read as a log", failure);
    return 0;
  }
  if (corrupt) {
    Require(failure.rfind(kLogReadFailed, 0) == 0,
            "a corrupt compressed file was read without error", failure);
    return 0;
  }
  Require(failure.empty(), "reading failed", failure);

  std::sort(pieces.begin(), pieces.end(),
            [](const Piece& a, const Piece& b) { return a.block < b.block; });
  std::vector<std::string> blocks;
  std::vector<std::string> lines;
  bool longLines = false;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    Require(i == 0 || pieces[i - 1].block != pieces[i].block, "two blocks have one number");
    blocks.push_back(pieces[i].bytes);
    if (pieces[i].longLine) {
      lines.push_back(pieces[i].bytes);
      longLines = true;
    } else {
      for (std::string_view line : SplitLines(pieces[i].bytes)) lines.emplace_back(line);
    }
  }
  // A long line comes without its line end, so only whole blocks hold the log's bytes.
  Require(longLines || Joined(blocks) == Joined(texts),
          "the blocks do not hold the log's bytes in order");
  Require(lines == LinesOf(texts), "a block does not end at a line end, or a long line differs");
  return 0;
}
