#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/count/time_counts.h"
#include "engine/scan/time_stamp.h"

namespace kerno {

// One worker's counts of its lines by day, zone and hour (TimeCounts), taken from each line's
// stamp. A worker's lines
// come in runs of one day, so the day of the line before is kept at hand and a line of that
// day costs one comparison of its stamp's key and a check of its time of day; another day is
// looked up in a small table, made on its first line. Nothing is allocated for a line.
class TimeCounter {
 public:
  // The line whose " - - " stands at hostEnd (kNoPos: none). A call of its own: the scan keeps
  // its filters in vector registers, which any call makes the loop save and restore, so a share
  // calls it right beside the host key's call, where they are saved already; inline, its code
  // crowds the scan's loop (bench/README.md, "Days and hours").
  [[gnu::noinline]] void Count(std::string_view line, std::size_t hostEnd) {
    if (hostEnd == kNoPos || line.size() - hostEnd < 5 + kTimeStampBytes) {
      ++unknown_;
      return;
    }
    const char* stamp = line.data() + hostEnd + 5;
    const int hour = HourOf(stamp);
    if (hour < 0) {
      ++unknown_;
      return;
    }
    if (!(KeyOf(stamp) == last_)) return CountOnAnotherDay(stamp, hour);
    ++hours_[hour];
  }

  // What was counted, in the order of TimeCounts.
  TimeCounts Counts() const;

 private:
  struct Day {
    StampKey key;
    DayZone day;
    std::array<std::uint64_t, kHoursADay> hours{};
  };
  struct KeyHash {
    std::size_t operator()(const StampKey& k) const {
      std::uint64_t h = k.head * 0x9E3779B97F4A7C15ull;
      h = (h ^ (h >> 29) ^ k.year) * 0xBF58476D1CE4E5B9ull;
      h = (h ^ (h >> 31) ^ k.zone) * 0x94D049BB133111EBull;
      return static_cast<std::size_t>(h ^ (h >> 32));
    }
  };

  // Counts the stamp, whose time of day is `hour`, on the day its key names, made the one at
  // hand; as unknown when the key names no day. The key is made again here, so that the common
  // path never needs it in memory, nor anything kept across a call.
  void CountOnAnotherDay(const char* stamp, int hour);

  StampKey last_{~std::uint64_t{0}, 0, 0};  // no stamp's: a stamp's key begins with "["
  std::uint64_t* hours_ = nullptr;          // the hours of the day of last_
  std::uint64_t unknown_ = 0;
  std::vector<Day> days_;
  std::unordered_map<StampKey, std::size_t, KeyHash> index_;
};

}  // namespace kerno
