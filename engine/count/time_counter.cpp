#include "engine/count/time_counter.h"

#include <algorithm>
#include <tuple>

namespace kerno {

void TimeCounter::CountOnAnotherDay(const char* stamp, int hour) {
  const StampKey key = KeyOf(stamp);
  auto found = index_.find(key);
  if (found == index_.end()) {
    const std::optional<DayZone> day = ReadDayZone(stamp);
    if (!day) {
      ++unknown_;
      return;
    }
    days_.push_back(Day{key, *day, {}});
    found = index_.emplace(key, days_.size() - 1).first;
  }
  last_ = key;
  hours_ = days_[found->second].hours.data();
  ++hours_[hour];
}

TimeCounts TimeCounter::Counts() const {
  TimeCounts counts;
  counts.unknown = unknown_;
  for (const Day& d : days_) {
    // Two spellings of one day and zone cannot be: the key holds every byte that names them.
    if (std::all_of(d.hours.begin(), d.hours.end(), [](std::uint64_t n) { return n == 0; }))
      continue;  // a day whose every line had no time of day
    counts.days.push_back(DayCounts{d.day, d.hours});
  }
  std::sort(counts.days.begin(), counts.days.end(), [](const DayCounts& a, const DayCounts& b) {
    return std::tie(a.day.date, a.day.zone) < std::tie(b.day.date, b.day.zone);
  });
  return counts;
}

}  // namespace kerno
