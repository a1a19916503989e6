/*
 * Keeps the list of log texts that a tally has counted, and turns it into bytes and back. Unite,
 * Continue and Add change the list without giving a key to a second mark, and Decode refuses bytes
 * in which a key repeats, so a key can stand for one text from run to run. Encode and Decode walk
 * the same layout field by field, so a change to one needs the same change in the other.
 */
#include "engine/tally/read_marks.h"

#include <algorithm>
#include <map>
#include <utility>

#include "engine/tally/tally_format.h"

namespace kerno {

namespace tf = tally_format;

namespace {

// A mark's bytes besides its name's: key, length, two fingerprints, the compressed file's
// size and two fingerprints, the name's size.
constexpr std::size_t kFixedMarkSize = 16 + 8 + 16 + 16 + 8 + 16 + 16 + 8;
// The window, a zero word and the number of marks.
constexpr std::size_t kMarksHeadSize = 16;

bool Holds(const std::vector<ReadMark>& marks, const Fingerprint& key) {
  return std::any_of(marks.begin(), marks.end(), [&](const ReadMark& m) { return m.key == key; });
}

}  // namespace

void ReadMarks::Unite(const ReadMarks& more) {
  // Holds positions rather than pointers, because push_back may move the marks.
  std::map<Fingerprint, std::size_t> at;
  for (std::size_t i = 0; i < marks_.size(); ++i) at.emplace(marks_[i].key, i);
  for (const ReadMark& mark : more.marks_) {
    const auto found = at.find(mark.key);
    if (found == at.end()) {
      // Entered before the push, while size() is still the new mark's position; a later mark with
      // this key is then compared with it, not appended.
      at.emplace(mark.key, marks_.size());
      marks_.push_back(mark);
    } else if (mark.length >= marks_[found->second].length) {
      marks_[found->second] = mark;
    }
  }
}

// The index must be that of a mark already held, since its key is read before the mark is
// replaced.
void ReadMarks::Continue(std::size_t index, ReadMark mark) {
  mark.key = marks_[index].key;
  marks_[index] = std::move(mark);
}

void ReadMarks::Add(ReadMark mark) {
  // A taken key is replaced by the fingerprint of its 16 bytes and the mark's 8-byte length, again
  // and again until it is free. The result depends only on the mark and the keys held, so the same
  // input gives the same key.
  while (Holds(marks_, mark.key)) {
    std::string bytes;
    mark.key.AppendTo(bytes);
    tf::PutU64(bytes, mark.length);
    mark.key = FingerprintOf(bytes);
  }
  marks_.push_back(std::move(mark));
}

std::string ReadMarks::Encode() const {
  std::string out;
  tf::PutU32(out, static_cast<std::uint32_t>(kMarkWindow));
  tf::PutU32(out, 0);
  tf::PutU64(out, marks_.size());
  for (const ReadMark& mark : marks_) {
    mark.key.AppendTo(out);
    tf::PutU64(out, mark.length);
    mark.start.AppendTo(out);
    mark.end.AppendTo(out);
    tf::PutU64(out, mark.compressed.size);
    mark.compressed.start.AppendTo(out);
    mark.compressed.end.AppendTo(out);
    tf::PutU64(out, mark.name.size());
    out += mark.name;
  }
  return out;
}

std::optional<ReadMarks> ReadMarks::Decode(std::string_view bytes) {
  ReadMarks read;
  if (bytes.empty()) return read;  // no section: no marks
  if (bytes.size() < kMarksHeadSize || tf::GetU32(bytes.data()) != kMarkWindow ||
      tf::GetU32(bytes.data() + 4) != 0)
    return std::nullopt;
  const std::uint64_t count = tf::GetU64(bytes.data() + 8);
  const char* p = bytes.data() + kMarksHeadSize;
  const char* const end = bytes.data() + bytes.size();
  // Every mark takes its fixed bytes at least: a count beyond them is refused before any room
  // is made for it.
  if (count > static_cast<std::uint64_t>(end - p) / kFixedMarkSize) return std::nullopt;
  read.marks_.reserve(static_cast<std::size_t>(count));
  std::vector<Fingerprint> keys;
  for (std::uint64_t i = 0; i < count; ++i) {
    // The check on the count covers the fixed bytes alone, while names use up room too: with 208
    // bytes for two marks, a first name of 10 bytes leaves 94, fewer than the 104 needed.
    if (static_cast<std::size_t>(end - p) < kFixedMarkSize) return std::nullopt;
    ReadMark mark;
    mark.key = Fingerprint::From(p);
    mark.length = tf::GetU64(p + 16);
    mark.start = Fingerprint::From(p + 24);
    mark.end = Fingerprint::From(p + 40);
    mark.compressed.size = tf::GetU64(p + 56);
    mark.compressed.start = Fingerprint::From(p + 64);
    mark.compressed.end = Fingerprint::From(p + 80);
    const std::uint64_t nameSize = tf::GetU64(p + 96);
    p += kFixedMarkSize;
    // The name's size is compared with the bytes left, not added to p, so a huge size cannot carry
    // the pointer past the end.
    if (nameSize > static_cast<std::uint64_t>(end - p) || mark.length == 0 ||
        (mark.compressed.size == 0 && mark.compressed != CompressedFile{}))
      return std::nullopt;
    mark.name.assign(p, static_cast<std::size_t>(nameSize));
    p += nameSize;
    keys.push_back(mark.key);
    read.marks_.push_back(std::move(mark));
  }
  if (p != end) return std::nullopt;
  // Sorting brings equal keys side by side; it works on a copy, so the marks keep their order.
  std::sort(keys.begin(), keys.end());
  if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) return std::nullopt;
  return read;
}

}  // namespace kerno
