#include "engine/tally/tally_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "engine/messages.h"
#include "engine/run_error.h"
#include "engine/tally/tally_checksum.h"

namespace kerno {

namespace tf = tally_format;

namespace {

// Reads up to `size` bytes at `offset`; returns how many there were before the file's end.
std::size_t ReadAt(int fd, char* into, std::size_t size, std::uint64_t offset,
                   const std::string& name) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, into + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowTallyReadError(name, std::strerror(errno));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Everything a file that is not a plain one gives until its end.
std::unique_ptr<char[]> ReadWhole(int fd, std::size_t& size, const std::string& name) {
  std::size_t capacity = 1 << 16;
  auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
  size = 0;
  for (;;) {
    if (size == capacity) {
      auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2);
      std::memcpy(larger.get(), bytes.get(), size);
      bytes = std::move(larger);
      capacity *= 2;
    }
    const ssize_t n = read(fd, bytes.get() + size, capacity - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowTallyReadError(name, std::strerror(errno));
    }
    if (n == 0) return bytes;
    size += static_cast<std::size_t>(n);
  }
}

// The blocks of the lists that follow the head, each checked to lie within the file before
// its checksum, and the lists' entries to add up to the names the head gives.
std::vector<TallyContents::Block> ListBlocks(const char* bytes, std::size_t size,
                                             const tf::Head& head, bool& wellFormed) {
  std::vector<TallyContents::Block> blocks;
  wellFormed = false;
  const char* p = bytes + tf::HeadSize(head);
  const char* const end = bytes + size - tf::kChecksumSize;
  for (std::size_t list = 0; list < head.names.size(); ++list) {
    if (end - p < 8) return blocks;
    const std::uint64_t count = tf::GetU64(p);
    p += 8;
    std::uint64_t entries = 0;
    for (std::uint64_t b = 0; b < count; ++b) {
      if (static_cast<std::size_t>(end - p) < tf::kBlockHeadSize) return blocks;
      TallyContents::Block block;
      block.list = list;
      block.entries = tf::GetU64(p);
      const std::uint64_t blockBytes = tf::GetU64(p + 8);
      p += tf::kBlockHeadSize;
      // Each entry takes at least three bytes (two for the catalogue's).
      if (blockBytes > static_cast<std::uint64_t>(end - p) || block.entries == 0 ||
          block.entries > blockBytes / 2)
        return blocks;
      block.begin = p;
      block.end = p + blockBytes;
      p = block.end;
      entries += block.entries;
      blocks.push_back(block);
    }
    if (entries != head.names[list]) return blocks;
  }
  wellFormed = p == end;
  return blocks;
}

}  // namespace

void ThrowTallyReadError(const std::string& name, const std::string& reason) {
  throw RunError(RunError::Kind::FileError,
                 std::string(kCannotReadTally) + "\n" + name + "\n" + reason);
}

char* TallyBuffer::Room(std::size_t size) {
  if (size > capacity_) {
    bytes_.reset();  // the old bytes are not kept: both would be held at once
    bytes_ = std::make_unique_for_overwrite<char[]>(size);
    capacity_ = size;
  }
  return bytes_.get();
}

void TallyBuffer::Adopt(std::unique_ptr<char[]> bytes, std::size_t capacity) {
  bytes_ = std::move(bytes);
  capacity_ = capacity;
}

TallyContents::TallyContents(std::string name, const char* bytes, std::size_t size, tf::Head head)
    : name_(std::move(name)), bytes_(bytes), size_(size), head_(std::move(head)) {
  bool wellFormed = false;
  blocks_ = ListBlocks(bytes_, size_, head_, wellFormed);
  if (!wellFormed) Damaged();
}

void TallyContents::Damaged() const {
  ThrowTallyReadError(name_, kTallyDamaged);
}

TallyFile::TallyFile(const std::string& name) : name_(name) {
  // Closed here whenever the file is refused, as the destructor of a throwing constructor
  // does not run.
  struct Descriptor {
    int fd;
    ~Descriptor() {
      if (fd >= 0) close(fd);
    }
  } file{open(name.c_str(), O_RDONLY | O_CLOEXEC)};
  const auto fail = [&](const std::string& reason) { ThrowTallyReadError(name, reason); };
  if (file.fd < 0) fail(std::strerror(errno));
  if (fstat(file.fd, &status_) != 0) fail(std::strerror(errno));
  if (S_ISDIR(status_.st_mode)) fail(std::strerror(EISDIR));

  std::uint64_t available = 0;  // the bytes the file has
  char start[tf::kStartSize];
  std::size_t got = 0;
  if (S_ISREG(status_.st_mode)) {
    available = static_cast<std::uint64_t>(status_.st_size);
    got = ReadAt(file.fd, start, sizeof start, 0, name);
  } else {
    held_ = ReadWhole(file.fd, heldSize_, name);
    available = heldSize_;
    got = std::min(heldSize_, sizeof start);
    std::memcpy(start, held_.get(), got);
  }
  const std::string_view magic(tf::kMagic, sizeof tf::kMagic);
  const std::string_view begin(start, got);
  if (got < tf::kStartSize) {
    // A file that begins like a tally and ends early was cut; anything else is no tally.
    const std::size_t common = std::min(got, magic.size());
    fail(got > 0 && magic.substr(0, common) == begin.substr(0, common) ? kTallyCut : kTallyForeign);
  }
  const std::optional<tf::Start> fixed = tf::DecodeStart(begin);
  if (!fixed) fail(kTallyForeign);
  if (!tf::Readable(fixed->version)) fail(kTallyOtherVersion + std::to_string(fixed->version));
  if (available < fixed->fileSize) fail(kTallyCut);
  if (available > fixed->fileSize || fixed->fileSize < tf::kStartSize + tf::kChecksumSize ||
      fixed->headSize < tf::kStartSize || fixed->headSize > fixed->fileSize - tf::kChecksumSize)
    fail(kTallyDamaged);
  fileSize_ = fixed->fileSize;

  headBytes_.resize(static_cast<std::size_t>(fixed->headSize));
  if (held_) {
    std::memcpy(headBytes_.data(), held_.get(), headBytes_.size());
  } else if (ReadAt(file.fd, headBytes_.data(), headBytes_.size(), 0, name) != headBytes_.size()) {
    fail(kTallyCut);
  }
  std::optional<tf::Head> head = tf::DecodeHead(*fixed, headBytes_);
  if (!head) fail(kTallyDamaged);
  head_ = std::move(*head);
  fd_ = std::exchange(file.fd, -1);
}

TallyFile::~TallyFile() {
  if (fd_ >= 0) close(fd_);
}

void TallyFile::RefuseOtherInputs(const TallyInputs& run) const {
  const std::string difference = InputsDifference(head_.inputs, run);
  if (difference.empty()) return;
  throw RunError(RunError::Kind::FileError,
                 std::string(kTallyInputsDiffer) + "\n" + name_ + "\n" + difference);
}

TallyContents TallyFile::Load(TallyBuffer& buffer) {
  const auto size = static_cast<std::size_t>(fileSize_);
  char* bytes = nullptr;
  if (held_) {
    bytes = held_.get();
    buffer.Adopt(std::move(held_), heldSize_);
  } else {
    bytes = buffer.Room(size);
    if (ReadAt(fd_, bytes, size, 0, name_) != size) ThrowTallyReadError(name_, kTallyCut);
  }
  // The head decided whether the run takes the file: a file that changed since is not taken.
  if (std::memcmp(bytes, headBytes_.data(), headBytes_.size()) != 0)
    ThrowTallyReadError(name_, kTallyDamaged);
  TallyChecksum checksum;
  checksum.Add(std::string_view(bytes, size - tf::kChecksumSize));
  if (checksum.value() != tf::GetU32(bytes + size - tf::kChecksumSize))
    ThrowTallyReadError(name_, kTallyDamaged);
  return TallyContents(name_, bytes, size, head_);
}

}  // namespace kerno
