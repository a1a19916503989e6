/*
 * Turns the head of a saved tally into bytes and back. EncodeHead appends the fixed start, counts,
 * texts and sections in order, with HeadSize giving the size field before the rest exists. Reading
 * goes in stages: DecodeStart takes the first 32 bytes, ListCount checks the next 16 and tells how
 * many 8-byte name counts follow, and DecodeHead parses the whole head and refuses contents its
 * kind cannot have. A refusal is an empty optional, which TallyFile turns into a read error.
 */
#include "engine/tally/tally_format.h"

#include "engine/tally/read_marks.h"
#include "engine/tally/time_section.h"

namespace kerno::tally_format {

namespace {

// The head's texts, in their order.
std::vector<const std::string*> Texts(const Head& head) {
  // DecodeHead names the same five fields itself, so a change of their order or number has to be
  // made there and in kHeadTexts too.
  return {&head.inputs.target, &head.inputs.targetShown, &head.inputs.exclude, &head.stamps.first,
          &head.stamps.last};
}

}  // namespace

std::string_view Head::SectionBytes(std::uint32_t kind) const {
  for (const Section& section : sections)
    if (section.kind == kind) return section.bytes;
  return {};
}

std::uint64_t HeadSize(const Head& head) {
  // One list, texts of 3, 3, 0, 0 and 0 bytes and no sections give 32 + 16 + 8 + (5 * 8 + 6) =
  // 102.
  std::uint64_t size = kStartSize + kFixedAfterStart + 8 * head.names.size();
  for (const std::string* text : Texts(head)) size += 8 + text->size();
  for (const Section& section : head.sections) size += kSectionHeadSize + section.bytes.size();
  return size;
}

std::string EncodeHead(const Head& head, std::uint64_t fileSize) {
  std::string out(kMagic, sizeof kMagic);
  PutU32(out, kVersion);
  PutU32(out, static_cast<std::uint32_t>(head.inputs.kind));
  PutU64(out, fileSize);
  // This must equal the bytes appended in all: TallyFile::ReadHead takes no part past this size
  // and refuses a head that ends before it.
  PutU64(out, HeadSize(head));
  const std::uint8_t flags =
      (head.inputs.targetMatchable ? kTargetMatchable : 0) | (head.stamps.lines ? kHadLines : 0);
  out.push_back(static_cast<char>(flags));
  out.append(3, '\0');
  PutU32(out, static_cast<std::uint32_t>(head.names.size()));
  PutU64(out, head.total);
  for (const std::uint64_t names : head.names) PutU64(out, names);
  for (const std::string* text : Texts(head)) {
    PutU64(out, text->size());
    out += *text;
  }
  for (const Section& section : head.sections) {
    PutU32(out, section.kind);
    PutU32(out, 0);
    PutU64(out, section.bytes.size());
    out += section.bytes;
  }
  return out;
}

std::optional<Start> DecodeStart(std::string_view bytes) {
  // Only the length and the magic are checked here. Version and kind pass through as read, so that
  // the caller can report another version by its number.
  if (bytes.size() < kStartSize || bytes.substr(0, sizeof kMagic) != std::string_view(kMagic, 8))
    return std::nullopt;
  Start start;
  start.version = GetU32(bytes.data() + 8);
  start.kind = GetU32(bytes.data() + 12);
  start.fileSize = GetU64(bytes.data() + 16);
  start.headSize = GetU64(bytes.data() + 24);
  return start;
}

std::optional<std::uint32_t> ListCount(const Start& start, std::string_view headBytes) {
  // The kind is checked before it is cast to TallyKind, and the length before the 16 bytes at p
  // are read. DecodeHead relies on both.
  if (start.kind < 1 || start.kind > 3 || headBytes.size() < kStartSize + kFixedAfterStart)
    return std::nullopt;
  const char* const p = headBytes.data() + kStartSize;
  const auto flags = static_cast<std::uint8_t>(p[0]);
  if ((flags & ~(kTargetMatchable | kHadLines)) != 0 || p[1] != 0 || p[2] != 0 || p[3] != 0)
    return std::nullopt;
  const std::uint32_t lists = GetU32(p + 4);
  if (lists != TallyListCount(static_cast<TallyKind>(start.kind))) return std::nullopt;
  return lists;
}

std::optional<Head> DecodeHead(const Start& start, std::string_view headBytes) {
  const std::optional<std::uint32_t> lists = ListCount(start, headBytes);
  if (!lists) return std::nullopt;
  Head head;
  head.inputs.kind = static_cast<TallyKind>(start.kind);
  const char* p = headBytes.data() + kStartSize;
  const char* const end = headBytes.data() + headBytes.size();
  const auto flags = static_cast<std::uint8_t>(p[0]);
  head.inputs.targetMatchable = (flags & kTargetMatchable) != 0;
  head.stamps.lines = (flags & kHadLines) != 0;
  head.total = GetU64(p + 8);
  p += kFixedAfterStart;
  if (static_cast<std::size_t>(end - p) < 8 * std::size_t{*lists}) return std::nullopt;
  for (std::uint32_t i = 0; i < *lists; ++i, p += 8) head.names.push_back(GetU64(p));
  for (std::string* text : {&head.inputs.target, &head.inputs.targetShown, &head.inputs.exclude,
                            &head.stamps.first, &head.stamps.last}) {
    if (end - p < 8) return std::nullopt;
    const std::uint64_t size = GetU64(p);
    p += 8;
    // The size is compared with what is left, not added to p first, so a huge value cannot carry
    // the pointer past the end.
    if (size > static_cast<std::uint64_t>(end - p)) return std::nullopt;
    text->assign(p, static_cast<std::size_t>(size));
    p += size;
  }
  // Version 2: the sections fill the rest of the head, each kind known and once, in order.
  if (start.version == 1 && p != end) return std::nullopt;
  // Starting from 0 refuses kind 0, and the strict order refuses repeats: kinds 1, 2 pass, while
  // 2, 1 and 1, 1 do not.
  for (std::uint32_t last = 0; p != end;) {
    if (static_cast<std::size_t>(end - p) < kSectionHeadSize) return std::nullopt;
    const std::uint32_t kind = GetU32(p);
    const std::uint64_t size = GetU64(p + 8);
    p += kSectionHeadSize;
    // p is already past the 16-byte section head, so p - 12 is its byte 4, the word that
    // EncodeHead writes as zero.
    if (kind <= last || kind > kLastSection || GetU32(p - 12) != 0 ||
        size > static_cast<std::uint64_t>(end - p))
      return std::nullopt;
    head.sections.push_back(Section{kind, std::string(p, static_cast<std::size_t>(size))});
    p += size;
    last = kind;
  }
  // Decoded only as a check: the result is dropped and the head keeps the raw bytes. Without a
  // marks section, as in version 1, the decoder gets empty bytes.
  if (!ReadMarks::Decode(head.SectionBytes(kMarksSection))) return std::nullopt;
  // The days and hours are an analysis's, and add up to its total.
  const std::string_view days = head.SectionBytes(kDaysSection);
  if (!days.empty() && (head.inputs.kind == TallyKind::Catalogue || !DecodeTimes(days, head.total)))
    return std::nullopt;
  // A kind keeps only the texts it uses; stamps come only with lines.
  const TallyInputs& in = head.inputs;
  // The matchable flag must be set for the other kinds, since their inputs leave targetMatchable
  // at its default of true.
  if (in.kind != TallyKind::SingleContent &&
      (!in.target.empty() || !in.targetShown.empty() || !in.targetMatchable))
    return std::nullopt;
  if (in.kind == TallyKind::Catalogue && !in.exclude.empty()) return std::nullopt;
  if (!head.stamps.lines && (!head.stamps.first.empty() || !head.stamps.last.empty()))
    return std::nullopt;
  if (in.kind == TallyKind::Catalogue && head.total != 0) return std::nullopt;
  return head;
}

}  // namespace kerno::tally_format
