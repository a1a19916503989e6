#include "engine/tally/tally_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/contract.h"
#include "engine/messages.h"
#include "engine/run_error.h"
#include "engine/threads/worker_threads.h"

namespace kerno {

namespace tf = tally_format;

namespace {

// Runs `read`, the reading of the tally `name`: memory or threads that ran out become a
// shortage in the tally's own message.
template <class Read>
void AsTallyReading(const std::string& name, const Read& read) {
  try {
    read();
  } catch (const RunError&) {
    throw;
  } catch (...) {
    const std::string reason = ShortageReason();
    if (reason.empty()) throw;
    ThrowTallyShortage(name, reason);
  }
}

}  // namespace

void TallyRound::Damaged() const {
  ThrowTallyReadError(*name_, kTallyDamaged);
}

TallyFile::TallyFile(const std::string& name) : name_(name) {
  // Closed here whenever the file is refused, as the destructor of a throwing constructor
  // does not run.
  struct Descriptor {
    int fd;
    ~Descriptor() {
      if (fd >= 0) close(fd);
    }
  } file{open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  // A FIFO that no writer has opened yet would hold a blocking opening until one does, where
  // no stop reaches it: it is opened at once, and its reading waits for the writer.
  const auto fail = [&](const std::string& reason) { ThrowTallyReadError(name, reason); };
  if (file.fd < 0) fail(std::strerror(errno));
  const int flags = fcntl(file.fd, F_GETFL);
  if (fstat(file.fd, &status_) != 0 || flags < 0 ||
      fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    fail(std::strerror(errno));
  if (S_ISDIR(status_.st_mode)) fail(std::strerror(EISDIR));
  stream_ = std::make_unique<TallyStream>(file.fd, status_, name);
  AsTallyReading(name, [&] { ReadHead(); });
  fd_ = std::exchange(file.fd, -1);
}

TallyFile::~TallyFile() {
  if (fd_ >= 0) close(fd_);
}

void TallyFile::ReadHead() {
  const auto fail = [&](const std::string& reason) { ThrowTallyReadError(name_, reason); };
  std::string bytes(tf::kStartSize, '\0');
  const std::size_t got = stream_->ReadUpTo(bytes.data(), bytes.size());
  const std::string_view magic(tf::kMagic, sizeof tf::kMagic);
  const std::string_view begin(bytes.data(), got);
  if (got < tf::kStartSize) {
    // A file that begins like a tally and ends early was cut; anything else is no tally.
    const std::size_t common = std::min(got, magic.size());
    fail(got > 0 && magic.substr(0, common) == begin.substr(0, common) ? kTallyCut : kTallyForeign);
  }
  const std::optional<tf::Start> fixed = tf::DecodeStart(begin);
  if (!fixed) fail(kTallyForeign);
  if (!tf::ReadableVersion(fixed->version))
    fail(kTallyOtherVersion + std::to_string(fixed->version));
  // A plain file's size is known: it must be the one the start gives. Anything else shows
  // whether it is as its bytes come.
  if (S_ISREG(status_.st_mode)) {
    const auto available = static_cast<std::uint64_t>(status_.st_size);
    if (available < fixed->fileSize) fail(kTallyCut);
    if (available > fixed->fileSize) fail(kTallyDamaged);
  }
  if (fixed->fileSize < tf::kStartSize + tf::kChecksumSize || fixed->headSize < tf::kStartSize ||
      fixed->headSize > fixed->fileSize - tf::kChecksumSize)
    fail(kTallyDamaged);
  start_ = *fixed;

  // The rest of the head, each part only once what comes before it holds together, and no
  // part past the head's size.
  const auto take = [&](std::uint64_t size) {
    if (size > start_.headSize - bytes.size()) fail(kTallyDamaged);
    stream_->Append(bytes, size);
  };
  take(tf::kFixedAfterStart);
  const std::optional<std::uint32_t> lists = tf::ListCount(start_, bytes);
  if (!lists) fail(kTallyDamaged);
  take(8 * std::uint64_t{*lists});
  for (std::size_t text = 0; text < tf::kHeadTexts; ++text) {
    take(8);
    take(tf::GetU64(bytes.data() + bytes.size() - 8));
  }
  // Version 2: the sections fill the rest of the head, each read once its size fits.
  while (start_.version >= 2 && bytes.size() < start_.headSize) {
    take(tf::kSectionHeadSize);
    take(tf::GetU64(bytes.data() + bytes.size() - 8));
  }
  if (bytes.size() != start_.headSize) fail(kTallyDamaged);
  std::optional<tf::Head> head = tf::DecodeHead(start_, bytes);
  if (!head) fail(kTallyDamaged);
  head_ = std::move(*head);
  afterHead_ = stream_->checksum();
}

void TallyFile::RefuseOtherInputs(const TallyInputs& run) const {
  const std::string difference = InputsDifference(head_.inputs, run);
  if (difference.empty()) return;
  throw RunError(RunError::Kind::FileError,
                 std::string(kTallyInputsDiffer) + "\n" + name_ + "\n" + difference);
}

void TallyFile::ReadLists(TallyBuffer& buffer, const std::function<void(const TallyRound&)>& add,
                          std::size_t roundBytes) {
  const bool regular = S_ISREG(status_.st_mode);
  KERNO_ASSERT(regular || !listsRead_);
  listsRead_ = true;
  if (regular) stream_->Seek(start_.headSize, afterHead_);
  AsTallyReading(name_, [&] {
    ReadNames(buffer, add, roundBytes);
    ReadEnd();
  });
}

std::uint64_t TallyFile::BeforeChecksum() const {
  return start_.fileSize - tf::kChecksumSize - stream_->offset();
}

void TallyFile::ReadNames(TallyBuffer& buffer, const std::function<void(const TallyRound&)>& add,
                          std::size_t roundBytes) {
  const auto damaged = [&] { ThrowTallyReadError(name_, kTallyDamaged); };
  TallyStream& in = *stream_;
  const auto left = [&] { return BeforeChecksum(); };
  const bool regular = S_ISREG(status_.st_mode);
  // The fewest bytes an entry takes: its size, its count and one byte of name.
  const std::uint64_t entryBytes = TallyCountsNames(head_.inputs.kind) ? 3 : 2;
  const std::size_t lists = head_.names.size();

  TallyRound round(name_, head_.inputs.kind);
  round.room_.assign(lists, 0);
  struct Read {
    std::size_t list;
    std::uint64_t entries;
    std::size_t at, size;  // in the buffer, which may move while the round is read
  };
  std::vector<Read> read;
  std::vector<std::uint64_t> names(lists, 0);  // in the rounds so far and this one
  buffer.Clear();
  // A plain file has the bytes of its rounds: room for a round is made at once.
  if (regular)
    buffer.Reserve(static_cast<std::size_t>(std::min<std::uint64_t>(roundBytes, left())));
  const auto handOver = [&] {
    if (read.empty()) return;
    round.blocks_.clear();
    for (const Read& r : read)
      round.blocks_.push_back(
          {r.list, r.entries, buffer.data() + r.at, buffer.data() + r.at + r.size});
    const std::uint64_t ahead = regular ? left() / entryBytes : 0;
    for (std::size_t list = 0; list < lists; ++list)
      round.room_[list] = static_cast<std::size_t>(
          std::min(head_.names[list], names[list] + std::min(ahead, head_.names[list])));
    add(round);
    read.clear();
    buffer.Clear();
  };

  char field[tf::kBlockHeadSize];
  for (std::size_t list = 0; list < lists; ++list) {
    if (left() < 8) damaged();
    in.Read(field, 8);
    const std::uint64_t blocks = tf::GetU64(field);
    if (blocks > left() / tf::kBlockHeadSize) damaged();
    std::uint64_t entries = 0;
    for (std::uint64_t b = 0; b < blocks; ++b) {
      if (left() < tf::kBlockHeadSize) damaged();
      in.Read(field, tf::kBlockHeadSize);
      const std::uint64_t blockEntries = tf::GetU64(field);
      const std::uint64_t blockBytes = tf::GetU64(field + 8);
      // Each entry takes at least two bytes (three but in a catalogue).
      if (blockBytes > left() || blockEntries == 0 || blockEntries > blockBytes / 2) damaged();
      if (!read.empty() && buffer.size() + blockBytes > roundBytes) handOver();
      const std::size_t at = buffer.size();
      in.Append(buffer, blockBytes);
      read.push_back({list, blockEntries, at, static_cast<std::size_t>(blockBytes)});
      entries += blockEntries;
      names[list] += blockEntries;
      if (buffer.size() >= roundBytes) handOver();
    }
    if (entries != head_.names[list]) damaged();
  }
  handOver();
}

void TallyFile::ReadEnd() {
  const auto damaged = [&] { ThrowTallyReadError(name_, kTallyDamaged); };
  TallyStream& in = *stream_;
  if (BeforeChecksum() != 0) {
    // Sections that end early are damage, unless the file is also shorter than it says: a
    // stream tells only when it is read to the end its start gives.
    if (!S_ISREG(status_.st_mode)) in.Skip(BeforeChecksum() + tf::kChecksumSize);
    damaged();
  }
  char field[tf::kChecksumSize];
  const std::uint32_t checksum = in.checksum().value();
  in.Read(field, tf::kChecksumSize);
  if (tf::GetU32(field) != checksum || in.More()) damaged();
}

}  // namespace kerno
