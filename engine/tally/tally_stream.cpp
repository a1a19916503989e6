/*
 * Reads a saved tally front to back from a descriptor and gathers its bytes in memory that grows.
 * Every read, skips included, ends in Some, which checks for a stop, waits for data on a pipe,
 * then adds what came to the checksum and the offset, so that these two stay in step. Plain files
 * are read at that offset with pread, other descriptors with read. Failures leave as exceptions
 * whose message names the tally.
 */
#include "engine/tally/tally_stream.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/contract.h"
#include "engine/messages.h"
#include "engine/read/log_file.h"
#include "engine/run_error.h"
#include "engine/threads/cancel_point.h"

namespace kerno {

namespace {

std::string TallyReadMessage(const std::string& name, const std::string& reason) {
  return std::string(kCannotReadTally) + "\n" + name + "\n" + reason;
}

// The most that one step of reading asks room for beyond the bytes already there.
constexpr std::size_t kStep = 8u << 20;

}  // namespace

void ThrowTallyReadError(const std::string& name, const std::string& reason) {
  throw RunError(RunError::Kind::FileError, TallyReadMessage(name, reason));
}

void ThrowTallyShortage(const std::string& name, const std::string& reason) {
  throw ResourceShortage(RunError::Kind::FileError, TallyReadMessage(name, reason));
}

void TallyBuffer::Reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  auto larger = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ != 0) std::memcpy(larger.get(), bytes_.get(), size_);
  bytes_ = std::move(larger);
  capacity_ = capacity;
}

// The pointer holds until the buffer next grows, since Reserve moves the bytes to a new block.
char* TallyBuffer::Extend(std::size_t more) {
  // Twice as much at a time, so that bytes arriving in steps are copied a few times only.
  if (more > capacity_ - size_)
    Reserve(std::max(size_ + more, std::min(2 * capacity_, size_ + kStep)));
  char* const room = bytes_.get() + size_;
  size_ += more;
  return room;
}

TallyStream::TallyStream(int fd, const struct stat& status, std::string name)
    : fd_(fd),
      regular_(S_ISREG(status.st_mode)),
      size_(static_cast<std::uint64_t>(status.st_size)),
      name_(std::move(name)) {}

void TallyStream::Read(char* into, std::size_t size) {
  if (ReadUpTo(into, size) != size) ThrowTallyReadError(name_, kTallyCut);
}

// A pipe may give fewer bytes than asked, say 10 and then 6 for 16; only a 0 from Some means the
// end.
std::size_t TallyStream::ReadUpTo(char* into, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::size_t got = Some(into + done, size - done);
    if (got == 0) break;
    done += got;
  }
  return done;
}

// From a pipe, 20 MiB come in steps of 8, 8 and 4; a plain file's come in one.
void TallyStream::Append(TallyBuffer& into, std::uint64_t size) {
  while (size != 0) {
    const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(size, StepOf(size)));
    const std::size_t before = into.size();
    char* const room = into.Extend(step);
    try {
      Read(room, step);
    } catch (...) {
      // The failed step's room may be partly unset, so size() goes back to the steps read whole.
      into.Shrink(before);
      throw;
    }
    size -= step;
  }
}

void TallyStream::Append(std::string& into, std::uint64_t size) {
  if (regular_) into.reserve(into.size() + static_cast<std::size_t>(size));
  while (size != 0) {
    const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(size, StepOf(size)));
    const std::size_t before = into.size();
    into.resize(before + step);
    Read(into.data() + before, step);
    size -= step;
  }
}

// Reads rather than seeks, because the checksum must cover the dropped bytes too.
void TallyStream::Skip(std::uint64_t size) {
  char dropped[1 << 16];
  while (size != 0) {
    const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof dropped));
    Read(dropped, step);
    size -= step;
  }
}

std::uint64_t TallyStream::StepOf(std::uint64_t size) const {
  // A plain file holds every byte its sizes give: they were checked against its size.
  return regular_ ? size : kStep;
}

// On a pipe the byte read here also enters the checksum and the offset, so the checksum of what
// came before must be taken first.
bool TallyStream::More() {
  if (regular_) return offset_ < size_;
  char byte;
  return Some(&byte, 1) != 0;
}

// Moving offset_ is enough, as pread takes its position from it.
void TallyStream::Seek(std::uint64_t offset, const TallyChecksum& checksum) {
  KERNO_ASSERT(regular_);
  offset_ = offset;
  checksum_ = checksum;
}

// `size` must not be 0: the 0 bytes read would look like the end of the file.
std::size_t TallyStream::Some(char* into, std::size_t size) {
  for (;;) {
    ThrowIfCancelled();
    WaitForData();
    const ssize_t got =
        regular_ ? pread(fd_, into, size, static_cast<off_t>(offset_)) : read(fd_, into, size);
    if (got >= 0) {
      checksum_.Add(std::string_view(into, static_cast<std::size_t>(got)));
      offset_ += static_cast<std::uint64_t>(got);
      return static_cast<std::size_t>(got);
    }
    if (errno != EINTR) ThrowTallyReadError(name_, std::strerror(errno));
  }
}

// A blocking read could hold the thread past a stop, so poll waits first, and a timeout or a
// signal leads to the stop check.
void TallyStream::WaitForData() {
  if (regular_) return;
  pollfd wait{fd_, POLLIN, 0};
  for (;;) {
    const int ready = poll(&wait, 1, 200);
    if (ready > 0 || (ready < 0 && errno != EINTR)) return;  // the read tells what is wrong
    ThrowIfCancelled();
  }
}

}  // namespace kerno
