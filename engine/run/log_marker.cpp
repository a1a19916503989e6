#include "engine/run/log_marker.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "engine/read/byte_source_opener.h"

namespace kerno {

namespace {

// `size` bytes of the log at `offset`, which it held when opened.
std::string ReadAt(const LogFile& log, std::uint64_t offset, std::size_t size) {
  std::string bytes(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got =
        pread(log.fd(), bytes.data() + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ThrowLogReadError(log.name(), std::strerror(errno));
    if (got == 0) ThrowLogReadError(log.name(), kShortenedWhileRead);
    done += static_cast<std::size_t>(got);
  }
  return bytes;
}

std::size_t Window(std::uint64_t length) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(length, kMarkWindow));
}

// The fingerprint of the window before `length` of a plain file.
Fingerprint EndPrint(const LogFile& log, std::uint64_t length) {
  return FingerprintOf(ReadAt(log, length - Window(length), Window(length)));
}

// Where the last whole line of the first `size` bytes ends: after its LF, or after a CR that a
// byte other than LF follows. A CR at the very end may yet be followed by an LF, and a line
// without a line end may yet go on: neither is whole.
std::uint64_t LastLineEnd(const LogFile& log, std::uint64_t size) {
  constexpr std::size_t kStep = 64 << 10;
  std::uint64_t end = size;
  while (end > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(end, kStep));
    const std::string bytes = ReadAt(log, end - n, n);
    for (std::size_t i = n; i > 0; --i) {
      const std::uint64_t at = end - n + i - 1;
      if (bytes[i - 1] == '\n' || (bytes[i - 1] == '\r' && at + 1 < size)) return at + 1;
    }
    end -= n;
  }
  return 0;
}

// A compressed file's own bytes, as a mark recognises it.
CompressedFile CompressedFileOf(const LogFile& log) {
  const auto size = static_cast<std::uint64_t>(log.status().st_size);
  if (size == 0) return {};
  return {size, FingerprintOf(ReadAt(log, 0, Window(size))), EndPrint(log, size)};
}

// The text of a log read front to back, with what it gives noted in `seen`.
class WatchedText : public ByteSource {
 public:
  WatchedText(std::unique_ptr<ByteSource> text, LogMarker::Seen& seen)
      : text_(std::move(text)), seen_(seen) {}
  std::size_t Read(char* into, std::size_t n) override {
    const std::size_t got = text_->Read(into, n);
    seen_.Add(into, got);
    return got;
  }
  std::uint64_t Consumed() const override { return text_->Consumed(); }

 private:
  std::unique_ptr<ByteSource> text_;
  LogMarker::Seen& seen_;
};

// Reads the text of a compressed regular file from its start, a piece at a time, as long as
// `more(piece)` wants more, and puts the file back at its start for the reading. False when
// the text ends before it should (the file cut short, perhaps while it is still being
// compressed): `more` had every byte before the cut.
template <class More>
bool ReadCompressedText(const LogFile& log, More&& more) {
  bool whole = true;
  try {
    const std::unique_ptr<ByteSource> text = OpenByteSource(log);
    std::vector<char> piece(std::size_t{1} << 16);
    for (;;) {
      const std::size_t got = text->Read(piece.data(), piece.size());
      if (got == 0 || !more(std::string_view(piece.data(), got))) break;
    }
  } catch (const ResourceShortage&) {
    throw;
  } catch (const RunError& error) {
    if (error.kind() != RunError::Kind::FileError) throw;
    whole = false;
  }
  if (lseek(log.fd(), 0, SEEK_SET) != 0) ThrowLogReadError(log.name(), std::strerror(errno));
  return whole;
}

// Reads and drops the text up to byte `to`, or to its end when it is shorter.
void SkipTo(ByteSource& text, const LogMarker::Seen& seen, std::uint64_t to) {
  std::vector<char> dropped(std::size_t{1} << 16);
  while (seen.length < to) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(to - seen.length, dropped.size()));
    if (text.Read(dropped.data(), want) == 0) return;
  }
}

}  // namespace

void LogMarker::Seen::Add(const char* bytes, std::size_t n) {
  if (first.size() < kMarkWindow) first.append(bytes, std::min(n, kMarkWindow - first.size()));
  if (last.size() < kMarkWindow) last.resize(kMarkWindow);
  const std::size_t kept = std::min(n, kMarkWindow);
  for (std::size_t i = n - kept; i < n;) {
    const std::size_t at = static_cast<std::size_t>((length + i) % kMarkWindow);
    const std::size_t piece = std::min(n - i, kMarkWindow - at);
    std::memcpy(last.data() + at, bytes + i, piece);
    i += piece;
  }
  length += n;
}

Fingerprint LogMarker::Seen::LastPrint(std::uint64_t window) const {
  const std::size_t w = std::min(
      Window(window), static_cast<std::size_t>(std::min<std::uint64_t>(length, kMarkWindow)));
  FingerprintMaker print;
  const auto start = static_cast<std::size_t>((length - w) % kMarkWindow);
  if (start + w <= kMarkWindow) {
    print.Add(std::string_view(last).substr(start, w));
  } else {
    print.Add(std::string_view(last).substr(start));
    print.Add(std::string_view(last).substr(0, start + w - kMarkWindow));
  }
  return print.value();
}

LogMarker::LogMarker(const LogFile& log, bool keeps, const ReadMarks& marks)
    : log_(&log), keeps_(keeps), regular_(log.IsRegular()) {
  if (regular_) format_ = FormatOfFile(log);
  if (regular_ && format_ != LogFormat::Plain) {
    compressed_ = CompressedFileOf(log);
    known_ =
        keeps_ && std::any_of(marks.marks().begin(), marks.marks().end(), [&](const ReadMark& m) {
          return compressed_.size != 0 && m.compressed == compressed_;
        });
  }
  if (!keeps_ || known_) return;
  const auto size = static_cast<std::uint64_t>(log.status().st_size);
  if (format_ == LogFormat::Plain) {
    head_ = ReadAt(log, 0, Window(size));
    return;
  }
  // The start of a compressed text, from its own decompression: the reading decompresses it
  // again from the file's start. A file cut short fails its reading, unless it is left out
  // as the copy of another log of the run.
  ReadCompressedText(log, [&](std::string_view piece) {
    head_ += piece.substr(0, kMarkWindow - head_.size());
    return head_.size() < kMarkWindow;
  });
}

std::optional<LogRead> LogMarker::Plan(const ReadMarks& marks) {
  if (left_) return std::nullopt;
  const std::vector<ReadMark>& all = marks.marks();
  if (compressed_.size != 0 && !known_) {
    known_ = keeps_ && std::any_of(all.begin(), all.end(),
                                   [&](const ReadMark& m) { return m.compressed == compressed_; });
  }
  if (known_) return std::nullopt;
  read_ = true;
  if (regular_ && format_ == LogFormat::Plain) return PlanPlain(marks);
  candidates_.clear();
  if (keeps_) {
    // Only the start can be told before the reading: the bytes before each mark's length are
    // looked at on the way there.
    for (std::size_t i = 0; i < all.size(); ++i) {
      const std::size_t h = Window(all[i].length);
      if (h > head_.size() || (head_.size() < kMarkWindow && all[i].length > head_.size()))
        continue;
      if (FingerprintOf(std::string_view(head_).substr(0, h)) == all[i].start)
        candidates_.push_back({i, all[i].length, all[i].end});
    }
    std::sort(candidates_.begin(), candidates_.end(),
              [](const Candidate& a, const Candidate& b) { return a.length < b.length; });
  }
  return LogRead{log_, 0, 0, [this](const LogFile&, std::function<void()> interrupted) {
                   return OpenText(std::move(interrupted));
                 }};
}

std::optional<LogRead> LogMarker::PlanPlain(const ReadMarks& marks) {
  const auto size = static_cast<std::uint64_t>(log_->status().st_size);
  from_ = 0;
  to_ = size;
  continues_.reset();
  if (keeps_) {
    // The longest mark whose fingerprints the file's own bytes have.
    std::map<std::size_t, Fingerprint> starts;
    const std::vector<ReadMark>& all = marks.marks();
    for (std::size_t i = 0; i < all.size(); ++i) {
      const ReadMark& m = all[i];
      if (m.length > size || (continues_ && m.length <= from_)) continue;
      const std::size_t h = Window(m.length);
      auto start = starts.find(h);
      if (start == starts.end())
        start = starts.emplace(h, FingerprintOf(std::string_view(head_).substr(0, h))).first;
      if (start->second != m.start || EndPrint(*log_, m.length) != m.end) continue;
      continues_ = i;
      from_ = m.length;
    }
    to_ = std::max(from_, LastLineEnd(*log_, size));
  }
  if (from_ == to_) return std::nullopt;
  // The text's mark is taken now, from the bytes that the reading then reads: a file cut short
  // meanwhile fails the reading.
  plainMark_.length = to_;
  if (!keeps_) head_ = ReadAt(*log_, 0, Window(to_));
  plainMark_.start = FingerprintOf(std::string_view(head_).substr(0, Window(to_)));
  plainMark_.end = EndPrint(*log_, to_);
  return LogRead{log_, from_, to_, {}};
}

std::unique_ptr<ByteSource> LogMarker::OpenText(std::function<void()> interrupted) {
  const auto open = [&] {
    seen_ = Seen{};
    if (regular_ && lseek(log_->fd(), 0, SEEK_SET) != 0)
      ThrowLogReadError(log_->name(), std::strerror(errno));
    return std::make_unique<WatchedText>(OpenByteSource(*log_, interrupted), seen_);
  };
  std::unique_ptr<ByteSource> text = open();
  continues_.reset();
  std::uint64_t known = 0;
  for (const Candidate& c : candidates_) {
    SkipTo(*text, seen_, c.length);
    if (seen_.length < c.length) break;
    if (seen_.LastPrint(c.length) == c.end) {
      continues_ = c.index;
      known = c.length;
    }
  }
  // Past a longer mark that did not match, the text is read again up to the one that did.
  if (seen_.length != known) {
    text = open();
    SkipTo(*text, seen_, known);
  }
  return text;
}

void LogMarker::MarkInto(ReadMarks& marks) const {
  if (!read_ || known_) return;
  ReadMark mark;
  mark.name = log_->name();
  if (regular_ && format_ == LogFormat::Plain) {
    if (to_ == from_) return;
    mark.length = plainMark_.length;
    mark.start = plainMark_.start;
    mark.end = plainMark_.end;
    if (continues_) mark.compressed = marks.marks()[*continues_].compressed;
  } else {
    if (seen_.length == 0) return;
    mark.length = seen_.length;
    mark.start = FingerprintOf(std::string_view(seen_.first).substr(0, Window(seen_.length)));
    mark.end = seen_.LastPrint(seen_.length);
    mark.compressed = compressed_;
    if (continues_) {
      const ReadMark& before = marks.marks()[*continues_];
      if (before.length == mark.length && before.compressed == mark.compressed) return;
    }
  }
  if (continues_) {
    marks.Continue(*continues_, std::move(mark));
  } else {
    mark.key = mark.start;
    marks.Add(std::move(mark));
  }
}

bool LogMarker::IsStartOf(const LogMarker& other) const {
  const auto size = static_cast<std::uint64_t>(log_->status().st_size);
  const auto otherSize = static_cast<std::uint64_t>(other.log_->status().st_size);
  if (!regular_ || !other.regular_ || other.format_ != LogFormat::Plain || head_.empty() ||
      !std::string_view(other.head_).starts_with(head_))
    return false;
  if (format_ != LogFormat::Plain) {
    // A compressed file, perhaps still being written, whose text is the other's start.
    std::uint64_t at = 0;
    bool alike = true;
    ReadCompressedText(*log_, [&](std::string_view piece) {
      alike = at + piece.size() <= otherSize && ReadAt(*other.log_, at, piece.size()) == piece;
      at += piece.size();
      return alike;
    });
    return alike;
  }
  if (size > otherSize) return false;
  constexpr std::size_t kStep = 1 << 20;
  for (std::uint64_t at = head_.size(); at < size; at += kStep) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kStep, size - at));
    if (ReadAt(*log_, at, n) != ReadAt(*other.log_, at, n)) return false;
  }
  return true;
}

std::vector<std::size_t> MarkingPasses(std::vector<LogMarker>& markers) {
  for (std::size_t i = 0; i < markers.size(); ++i) {
    for (std::size_t j = 0; j < markers.size() && !markers[i].left(); ++j) {
      // Of two that hold the same bytes, the later is left out.
      if (i != j && !markers[j].left() && markers[i].IsStartOf(markers[j]) &&
          (j < i || !markers[j].IsStartOf(markers[i])))
        markers[i].Leave();
    }
  }
  std::vector<std::size_t> passes;
  std::vector<std::string_view> heads;  // of the logs of the pass being made that are read
  std::size_t inPass = 0;
  for (const LogMarker& marker : markers) {
    const std::string_view head = marker.head();
    const bool alike =
        !marker.left() && std::any_of(heads.begin(), heads.end(), [&](std::string_view other) {
          const std::size_t common = std::min(head.size(), other.size());
          return common != 0 && head.substr(0, common) == other.substr(0, common);
        });
    if (alike) {
      passes.push_back(inPass);
      heads.clear();
      inPass = 0;
    }
    if (!marker.left()) heads.push_back(head);
    ++inPass;
  }
  if (inPass != 0) passes.push_back(inPass);
  return passes;
}

}  // namespace kerno
