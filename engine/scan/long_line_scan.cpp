#include "engine/scan/long_line_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/contract.h"
#include "engine/scan/char_boundary.h"
#include "engine/scan/time_stamp.h"

namespace kerno {

namespace {

constexpr std::uint64_t kOpen = UINT64_MAX;

// DateStamp of a line without " - - " starts after the line's first five characters, which
// the first eleven bytes decide.
constexpr std::size_t kHeadBytes = 11;

// Where DateStamp starts in a line without " - - " of `size` bytes (kOpen: more than
// kHeadBytes), whose first bytes are `head`: after its first five characters.
std::uint64_t StartAfterFiveCharacters(std::string_view head, std::uint64_t size) {
  std::uint64_t start = 0;
  for (int skipped = 0; skipped < 5 && start < size; ++skipped) {
    const bool pair = start + 1 < size && IsLeadByte(static_cast<unsigned char>(head[start])) &&
                      IsTrailByte(static_cast<unsigned char>(head[start + 1]));
    start += pair ? 2 : 1;
  }
  return start;
}

// Whether a character starts at a byte that follows a run of `leads` lead bytes (see
// IsCharStart).
bool CharStartsAfter(std::uint64_t leads, char byte) {
  return leads % 2 == 0 || !IsTrailByte(static_cast<unsigned char>(byte));
}

// The number of lead bytes that end `a` followed by `b`, where `leadsBeforeA` lead bytes end
// what lies before `a`.
std::uint64_t TrailingLeads(std::string_view a, std::string_view b, std::uint64_t leadsBeforeA) {
  const auto inPart = [](std::string_view part) {
    std::size_t n = 0;
    while (n < part.size() && IsLeadByte(static_cast<unsigned char>(part[part.size() - 1 - n])))
      ++n;
    return n;
  };
  const std::size_t inB = inPart(b);
  if (inB < b.size()) return inB;
  const std::size_t inA = inPart(a);
  if (inA < a.size()) return inA + b.size();
  return leadsBeforeA + a.size() + b.size();
}

// A part of the line that may become a name: bytes [start, end) of the line, end kOpen while
// it is not known. Its bytes are held in memory while they are few; a longer part is kept by
// the line (or left where the line can read it again) and read once it is taken.
class HeldPart {
 public:
  struct Range {
    std::uint64_t from = 0, to = 0;
  };

  bool live() const { return live_; }
  std::uint64_t start() const { return start_; }
  std::uint64_t end() const { return end_; }

  void Open(std::uint64_t start) {
    live_ = true;
    start_ = start;
    end_ = kOpen;
    bytes_.clear();
    outside_ = false;
  }
  void Drop() {
    live_ = false;
    outside_ = false;
    bytes_ = std::string();
  }
  void Close(std::uint64_t end) {
    KERNO_ASSERT(live_ && end >= start_);
    end_ = end;
    if (!outside_ && bytes_.size() > end - start_) bytes_.resize(end - start_);
  }

  // Moves the start on to `start`; the bytes seen so far end at `now`. A part held outside
  // memory that has become short again is read back into it.
  void MoveStart(std::uint64_t start, std::uint64_t now, LongLine& line, std::size_t cap) {
    if (!live_ || start <= start_) return;
    const std::uint64_t held = std::min(end_, now);
    if (!outside_) {
      bytes_.erase(
          0, static_cast<std::size_t>(std::min<std::uint64_t>(start - start_, bytes_.size())));
    } else if (start >= held) {
      bytes_.clear();
      outside_ = false;
    } else if (held - start <= cap) {
      bytes_.resize(static_cast<std::size_t>(held - start));
      line.Reread(start, bytes_.data(), bytes_.size());
      outside_ = false;
    }
    start_ = start;
  }

  // Takes the bytes of `piece`, which starts at `at`, that lie within the part: into memory,
  // or, once they would make it longer than `cap`, into the range returned, which the line
  // must keep (the bytes held so far it is given here).
  Range Add(std::uint64_t at, std::string_view piece, LongLine& line, std::size_t cap) {
    if (!live_) return {};
    const std::uint64_t from = std::max(start_, at);
    const std::uint64_t to = std::min(end_, at + piece.size());
    if (from >= to) return {};
    if (!outside_ && bytes_.size() + (to - from) <= cap) {
      KERNO_ASSERT(from == start_ + bytes_.size());
      bytes_.append(piece.data() + (from - at), static_cast<std::size_t>(to - from));
      return {};
    }
    if (!outside_) {
      if (line.NeedsKeep() && !bytes_.empty()) line.Keep(start_, bytes_);
      bytes_ = std::string();
      outside_ = true;
    }
    return {from, to};
  }

  // The part's bytes into `into` (end - start of them); the part is closed.
  void CopyTo(char* into, LongLine& line) const {
    KERNO_ASSERT(live_ && end_ != kOpen);
    const std::size_t n = static_cast<std::size_t>(end_ - start_);
    if (outside_) {
      line.Reread(start_, into, n);
    } else {
      KERNO_ASSERT(bytes_.size() == n);
      std::memcpy(into, bytes_.data(), n);
    }
  }

 private:
  bool live_ = false;
  bool outside_ = false;  // the bytes are the line's to give again
  std::uint64_t start_ = 0;
  std::uint64_t end_ = kOpen;
  std::string bytes_;  // bytes [start, start + size) while not outside
};

// A day stamp that the line may have: from its start, once that is known, to the first ":"
// after it.
struct StampCut {
  bool decided = false;
  std::uint64_t start = 0;
  std::uint64_t colon = kNoPos;
  HeldPart part;

  void Decide(std::uint64_t at) {
    decided = true;
    start = at;
  }
  // Looks for the colon in `bytes`, which start at `at`.
  void Follow(std::uint64_t at, std::string_view bytes) {
    if (!decided || colon != kNoPos) return;
    const std::uint64_t from = std::max(start, at);
    if (from >= at + bytes.size()) return;
    if (!part.live()) part.Open(start);
    const char* p = bytes.data() + (from - at);
    const void* found = std::memchr(p, ':', static_cast<std::size_t>(at + bytes.size() - from));
    if (found == nullptr) return;
    colon = from + static_cast<std::uint64_t>(static_cast<const char*>(found) - p);
    part.Close(colon);
  }
};

class LongLineScanner {
 public:
  LongLineScanner(ScanMode mode, LongLine& line, const ScanTerms& terms, std::size_t cap)
      : mode_(mode),
        line_(line),
        cap_(cap),
        host_(mode != ScanMode::Catalogue),
        request_(mode != ScanMode::SingleContent),
        exclude_(mode != ScanMode::Catalogue && !terms.exclude.empty()),
        search_((mode == ScanMode::Full || mode == ScanMode::SingleContent) &&
                !terms.search.empty() && !terms.searchNeverMatches),
        earlyExit_(mode != ScanMode::Full) {
    pieceTerms_.exclude = exclude_ ? terms.exclude : std::string_view();
    pieceTerms_.search = search_ ? terms.search : std::string_view();
    // A marker across two pieces begins in the last bytes of the first.
    seam_ = 5;
    if (exclude_) seam_ = std::max(seam_, terms.exclude.size() - 1);
    if (search_) seam_ = std::max(seam_, terms.search.size() - 1);
    if (host_) host_part_.Open(0);
  }

  void Add(std::string_view piece) {
    if (piece.empty()) return;
    const std::uint64_t at = at_;
    const bool hostEndKnown = hostEnd_ != kNoPos;
    FindMarkers(at, piece);
    FollowStamps(at, piece);
    FollowTime(at, piece);
    if (Rejected()) {
      host_part_.Drop();
      path_.Drop();
    } else {
      FollowHost(at, piece, hostEndKnown);
      FollowPath(at, piece);
    }
    AddToParts(at, piece, {&host_part_, &path_, &stampA_.part, &stampB_.part});
    Advance(piece);
  }

  CompactLine Finish() {
    const std::uint64_t size = at_;
    CompactLine c;
    c.stamp = TakeStamp(size);
    c.countable = !Rejected();
    if (!c.countable) return c;

    const bool hasPath = request_ && get_ != kNoPos && http_ != kNoPos && http_ > get_ + 4;
    std::uint64_t pathSize = hasPath ? http_ - (get_ + 4) : 0;
    bool named = false;  // whether the path names a content
    if (hasPath) {
      char first = 0;
      if (pathSize == 1) path_.CopyTo(&first, line_);
      named = (pathSize == 1 && first == '/') || firstPathDot_ < http_;
    }
    bool key = host_ && hostEnd_ != kNoPos && dots_ > 0;
    // Parts that a reader's share would not take are not read.
    if (mode_ == ScanMode::SingleContent && !searched_) key = false;
    if (mode_ == ScanMode::AllContents && !named) key = false;
    if ((mode_ == ScanMode::AllContents || mode_ == ScanMode::Catalogue) && !named) pathSize = 0;
    const std::uint64_t keySize = key ? hostEnd_ - host_part_.start() : 0;

    // The time stamp after " - - ", as far as the line holds one, made up to its full length
    // with NUL bytes, which no stamp holds: the counts read it where they read a line's.
    const bool timed = host_ && hostEnd_ != kNoPos;
    const std::size_t timeSize = timed ? kTimeStampBytes : 0;
    constexpr std::string_view kMarker = " - - ", kGet = "GET ", kAfter = " HTTP/";
    c.text.resize(static_cast<std::size_t>(keySize + kMarker.size() + timeSize + kGet.size() +
                                           pathSize + kAfter.size()));
    char* p = c.text.data();
    if (keySize != 0) host_part_.CopyTo(p, line_);
    p += keySize;
    std::memcpy(p, kMarker.data(), kMarker.size());
    p += kMarker.size();
    if (timed) std::memcpy(p, time_.data(), time_.size());
    p += timeSize;
    std::memcpy(p, kGet.data(), kGet.size());
    p += kGet.size();
    if (pathSize != 0) path_.CopyTo(p, line_);
    p += pathSize;
    std::memcpy(p, kAfter.data(), kAfter.size());

    if (timed) c.scan.hostEnd = keySize;
    if (request_) {
      if (get_ != kNoPos) c.scan.get = keySize + kMarker.size() + timeSize;
      if (http_ != kNoPos)
        c.scan.http = keySize + kMarker.size() + timeSize + kGet.size() + pathSize;
      c.scan.notFound = notFound_;
      c.scan.image = image_;
    }
    c.scan.excluded = exclude_ && excluded_;
    c.scan.searched = search_ && searched_;
    return c;
  }

 private:
  bool Rejected() const {
    return earlyExit_ && ((request_ && (notFound_ || image_)) || (exclude_ && excluded_));
  }

  // Whether the line scan has fields left to find.
  bool MarkersLeft() const {
    if (hostEnd_ == kNoPos) return true;
    if (Rejected()) return false;
    return (request_ && (get_ == kNoPos || http_ == kNoPos || !notFound_)) ||
           (exclude_ && !excluded_) || (search_ && !searched_);
  }

  // The markers that end in `piece`: first those that begin in the bytes before it, then those
  // wholly inside it. Each search begins at a character start: where a byte is no character's
  // start, it is a trail byte, which starts no marker, and the next byte starts one.
  void FindMarkers(std::uint64_t at, std::string_view piece) {
    if (MarkersLeft() || ImagesLeft()) {
      if (!tail_.empty()) {
        seamBytes_.assign(tail_);
        seamBytes_.append(piece.substr(0, seam_));
        const std::size_t size = seamBytes_.size();
        seamBytes_.append(kScanPadding, '\0');
        const std::size_t skip = CharStartsAfter(leadsBeforeTail_, tail_[0]) ? 0 : 1;
        const std::uint64_t from = at - tail_.size();
        if (MarkersLeft()) FindIn(seamBytes_.data() + skip, seamBytes_.data() + size, from + skip);
        FindImages(std::string_view(seamBytes_.data(), size), from);
      }
      const std::size_t skip = CharStartsAfter(trailingLeads_, piece[0]) ? 0 : 1;
      if (MarkersLeft()) FindIn(piece.data() + skip, piece.data() + piece.size(), at + skip);
      FindImages(piece, at);
    }
  }

  void FindIn(const char* begin, const char* end, std::uint64_t from) {
    LineScan found;
    bool any = false;
    ScanBlock<ScanMode::Full>(begin, end, pieceTerms_, [&](std::string_view, const LineScan& s) {
      found = s;
      any = true;
    });
    if (!any) return;
    if (hostEnd_ == kNoPos && found.hostEnd != kNoPos) hostEnd_ = from + found.hostEnd;
    if (request_) {
      if (get_ == kNoPos && found.get != kNoPos) get_ = from + found.get;
      if (http_ == kNoPos && found.http != kNoPos) http_ = from + found.http;
      notFound_ = notFound_ || found.notFound;
    }
    excluded_ = excluded_ || (exclude_ && found.excluded);
    searched_ = searched_ || (search_ && found.searched);
  }

  bool ImagesLeft() const { return request_ && !image_ && !Rejected(); }

  // An image extension wholly within `bytes` (at `from`) after the start of the first "GET ".
  void FindImages(std::string_view bytes, std::uint64_t from) {
    if (!ImagesLeft() || get_ == kNoPos || bytes.size() < 4) return;
    const std::uint64_t first = std::max(from, get_ + 1);
    const char* end = bytes.data() + bytes.size() - 3;  // the last place a dot can begin one
    for (const char* p = bytes.data() + (first - from); p < end; ++p) {
      p = static_cast<const char*>(std::memchr(p, '.', static_cast<std::size_t>(end - p)));
      if (p == nullptr) return;
      if (scan_detail::IsImageExtension(p)) {
        image_ = true;
        return;
      }
    }
  }

  // The day stamps: the one after " - - ", or, while the line has none, the one from its
  // sixth character.
  void FollowStamps(std::uint64_t at, std::string_view piece) {
    const std::uint64_t seen = at + piece.size();
    if (hostEnd_ == kNoPos) {
      if (!stampA_.decided && seen >= kHeadBytes) {
        std::string head = head_;
        head.append(piece.substr(0, kHeadBytes - head.size()));
        stampA_.Decide(StartAfterFiveCharacters(head, kOpen));
        // The bytes of the stamp before this piece are among the head's.
        if (stampA_.start < at) {
          const std::string_view before =
              std::string_view(head_).substr(static_cast<std::size_t>(stampA_.start));
          stampA_.Follow(stampA_.start, before);
          AddToParts(stampA_.start, before, {&stampA_.part});
        }
      }
      stampA_.Follow(at, piece);
      return;
    }
    stampA_.part.Drop();
    if (!stampB_.decided && seen > hostEnd_ + 6) {
      std::uint64_t start = hostEnd_ + 5;
      const bool pair = IsLeadByte(static_cast<unsigned char>(ByteAt(at, piece, start))) &&
                        IsTrailByte(static_cast<unsigned char>(ByteAt(at, piece, start + 1)));
      start += pair ? 2 : 1;
      // It is decided as soon as it can be, so none of it lies before this piece.
      KERNO_ASSERT(start >= at);
      stampB_.Decide(start);
    }
    stampB_.Follow(at, piece);
  }

  // The stamp once the line is done: `size` bytes long.
  std::string TakeStamp(std::uint64_t size) {
    StampCut& stamp = hostEnd_ != kNoPos ? stampB_ : stampA_;
    if (!stamp.decided) {
      if (hostEnd_ != kNoPos) {
        // Undecided, the line ended before the two bytes after " - - " and the one skipped.
        std::uint64_t start = hostEnd_ + 5;
        if (start < size) ++start;
        KERNO_ASSERT(start >= size);
        stamp.Decide(start);
      } else {
        stamp.Decide(StartAfterFiveCharacters(head_, size));
        if (stamp.start < size) {
          const std::string_view rest =
              std::string_view(head_).substr(static_cast<std::size_t>(stamp.start));
          stamp.Follow(stamp.start, rest);
          AddToParts(stamp.start, rest, {&stamp.part});
        }
      }
    }
    if (stamp.start >= size || stamp.colon == kNoPos) return {};
    std::string text(static_cast<std::size_t>(stamp.colon - stamp.start), '\0');
    stamp.part.CopyTo(text.data(), line_);
    return text;
  }

  // The bytes of the time stamp, which follows " - - " right after it: a few, held whole. The
  // marker ends in the piece in which it is found, so they are all in it or in later ones.
  void FollowTime(std::uint64_t at, std::string_view piece) {
    if (!host_ || hostEnd_ == kNoPos || time_.size() == kTimeStampBytes) return;
    const std::uint64_t start = hostEnd_ + 5 + time_.size();
    const std::uint64_t end = std::min(hostEnd_ + 5 + kTimeStampBytes, at + piece.size());
    if (start >= end) return;
    KERNO_ASSERT(start >= at);
    time_.append(piece.data() + (start - at), static_cast<std::size_t>(end - start));
  }

  // The host's text up to " - - ": from the start while it has fewer than three dots, from
  // after its third-last dot once it has more.
  void FollowHost(std::uint64_t at, std::string_view piece, bool hostEndKnown) {
    if (!host_ || hostEndKnown) return;
    const std::uint64_t limit = std::min(hostEnd_, at + piece.size());
    if (limit > at) {
      std::uint64_t found[3];
      int k = 0;
      const char* from = piece.data() + (limit - at);
      for (; k < 3; ++k) {
        const void* dot = memrchr(piece.data(), '.', static_cast<std::size_t>(from - piece.data()));
        if (dot == nullptr) break;
        from = static_cast<const char*>(dot);
        found[k] = at + static_cast<std::uint64_t>(from - piece.data());
      }
      for (int i = k - 1; i >= 0; --i) {
        if (dots_ == 3) {
          lastDots_[0] = lastDots_[1];
          lastDots_[1] = lastDots_[2];
          lastDots_[2] = found[i];
        } else {
          lastDots_[dots_++] = found[i];
        }
      }
    }
    if (dots_ == 3) host_part_.MoveStart(lastDots_[0] + 1, at, line_, cap_);
    if (hostEnd_ == kNoPos) return;
    if (dots_ == 0) {
      host_part_.Drop();  // no key
    } else {
      host_part_.Close(hostEnd_);
    }
  }

  // The request path: after the first "GET ", up to the first " HTTP/" when that comes later.
  void FollowPath(std::uint64_t at, std::string_view piece) {
    if (!request_) return;
    if (!pathDecided_ && get_ != kNoPos) {
      pathDecided_ = true;
      if (http_ == kNoPos || http_ > get_ + 4) path_.Open(get_ + 4);
    }
    if (!pathDecided_ && http_ != kNoPos) pathDecided_ = true;  // " HTTP/" before any "GET "
    if (!path_.live()) return;
    if (path_.end() == kOpen && http_ != kNoPos) {
      if (http_ > get_ + 4) {
        path_.Close(http_);
      } else {
        path_.Drop();
        return;
      }
    }
    if (firstPathDot_ != kNoPos) return;
    const std::uint64_t from = std::max(path_.start(), at);
    const std::uint64_t to = std::min(path_.end(), at + piece.size());
    if (from >= to) return;
    const char* p = piece.data() + (from - at);
    if (const void* dot = std::memchr(p, '.', static_cast<std::size_t>(to - from)))
      firstPathDot_ = from + static_cast<std::uint64_t>(static_cast<const char*>(dot) - p);
  }

  // Hands each part its bytes of `bytes` (at `at`), and the line the bytes that parts held
  // outside memory need kept, once for all of them.
  void AddToParts(std::uint64_t at, std::string_view bytes,
                  std::initializer_list<HeldPart*> parts) {
    std::uint64_t from = kOpen, to = 0;
    for (HeldPart* part : parts) {
      const HeldPart::Range r = part->Add(at, bytes, line_, cap_);
      if (r.from >= r.to) continue;
      from = std::min(from, r.from);
      to = std::max(to, r.to);
    }
    if (from < to && line_.NeedsKeep())
      line_.Keep(from, bytes.substr(static_cast<std::size_t>(from - at),
                                    static_cast<std::size_t>(to - from)));
  }

  // Byte `pos` of the line, which lies in `piece` (at `at`) or in the tail before it.
  char ByteAt(std::uint64_t at, std::string_view piece, std::uint64_t pos) const {
    if (pos >= at) return piece[static_cast<std::size_t>(pos - at)];
    KERNO_ASSERT(at - pos <= tail_.size());
    return tail_[tail_.size() - static_cast<std::size_t>(at - pos)];
  }

  // After `piece`: the line's first bytes, its last ones for the next seam, and the run of
  // lead bytes before those and at the end.
  void Advance(std::string_view piece) {
    if (head_.size() < kHeadBytes) head_.append(piece.substr(0, kHeadBytes - head_.size()));
    trailingLeads_ = TrailingLeads(tail_, piece, leadsBeforeTail_);
    const std::size_t all = tail_.size() + piece.size();
    if (all > seam_) {
      const std::size_t before = all - seam_;  // the bytes before the next tail
      if (before <= tail_.size()) {
        leadsBeforeTail_ =
            TrailingLeads(std::string_view(tail_).substr(0, before), {}, leadsBeforeTail_);
        tail_ = tail_.substr(before) + std::string(piece);
      } else {
        leadsBeforeTail_ =
            TrailingLeads(tail_, piece.substr(0, before - tail_.size()), leadsBeforeTail_);
        tail_.assign(piece.substr(before - tail_.size()));
      }
    } else {
      tail_.append(piece);
    }
    at_ += piece.size();
  }

  const ScanMode mode_;
  LongLine& line_;
  const std::size_t cap_;
  const bool host_, request_, exclude_, search_, earlyExit_;
  ScanTerms pieceTerms_;
  std::size_t seam_;

  std::uint64_t at_ = 0;  // the bytes seen so far
  std::uint64_t hostEnd_ = kNoPos, get_ = kNoPos, http_ = kNoPos;
  bool notFound_ = false, image_ = false, excluded_ = false, searched_ = false;

  std::string head_;                   // the line's first kHeadBytes bytes
  std::string tail_;                   // its last seam_ bytes so far
  std::uint64_t leadsBeforeTail_ = 0;  // the lead bytes right before the tail
  std::uint64_t trailingLeads_ = 0;    // the lead bytes at the end so far
  std::string seamBytes_;

  HeldPart host_part_;
  int dots_ = 0;  // the host's dots so far, up to three
  std::uint64_t lastDots_[3] = {};
  HeldPart path_;
  bool pathDecided_ = false;
  std::uint64_t firstPathDot_ = kNoPos;
  std::string time_ = std::string();  // the time stamp's bytes after " - - " so far
  StampCut stampA_;                   // the stamp of a line without " - - "
  StampCut stampB_;                   // the stamp after " - - "
};

}  // namespace

CompactLine ScanLongLine(ScanMode mode, LongLine& line, const ScanTerms& terms,
                         std::size_t heldInMemory) {
  LongLineScanner scanner(mode, line, terms, heldInMemory);
  for (std::string_view piece = line.Next(); !piece.empty(); piece = line.Next())
    scanner.Add(piece);
  return scanner.Finish();
}

}  // namespace kerno
