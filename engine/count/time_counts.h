#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <numeric>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/scan/log_date.h"

// When the counted lines were written: their number for each day, zone and hour of the day, as
// the stamps give them, and the lines whose stamp cannot be read. Every count is a sum, so the
// counts of the parts of a log, and of saved tallies, add up to those of the whole.
namespace kerno {

inline constexpr unsigned kHoursADay = 24;

// The lines of one day in one zone, hour by hour.
struct DayCounts {
  DayZone day;
  std::array<std::uint64_t, kHoursADay> hours{};

  std::uint64_t Total() const;
  bool operator==(const DayCounts&) const = default;
};

struct TimeCounts {
  // In ascending order of date, then zone, each day and zone once, none without a line.
  std::vector<DayCounts> days;
  std::uint64_t unknown = 0;  // the lines whose stamp cannot be read

  // All the lines: those of every day and the unknown ones.
  std::uint64_t Total() const;
  bool operator==(const TimeCounts&) const = default;
};

// Adds `more` to `sum`.
void AddTimes(TimeCounts& sum, const TimeCounts& more);

// The lines of each date, whatever their zone, in ascending order of date.
struct DateCount {
  LogDate date;
  std::uint64_t count = 0;
  bool operator==(const DateCount&) const = default;
};
std::vector<DateCount> CountsByDate(const TimeCounts& times);

// The lines of each hour of the day, 0 to 23, whatever their day (the unknown ones not among
// them).
std::array<std::uint64_t, kHoursADay> CountsByHour(const TimeCounts& times);

// The lines of each zone, in ascending order of the zone's text.
struct ZoneCount {
  StampZone zone{};
  std::uint64_t count = 0;
  bool operator==(const ZoneCount&) const = default;
};
std::vector<ZoneCount> CountsByZone(const TimeCounts& times);

// The definitions.

namespace time_counts_detail {

inline bool Before(const DayZone& a, const DayZone& b) {
  return std::tie(a.date, a.zone) < std::tie(b.date, b.zone);
}

}  // namespace time_counts_detail

inline std::uint64_t DayCounts::Total() const {
  return std::accumulate(hours.begin(), hours.end(), std::uint64_t{0});
}

inline std::uint64_t TimeCounts::Total() const {
  std::uint64_t total = unknown;
  for (const DayCounts& d : days) total += d.Total();
  return total;
}

inline void AddTimes(TimeCounts& sum, const TimeCounts& more) {
  sum.unknown += more.unknown;
  if (more.days.empty()) return;
  std::vector<DayCounts> merged;
  merged.reserve(sum.days.size() + more.days.size());
  auto a = sum.days.begin();
  auto b = more.days.begin();
  while (a != sum.days.end() || b != more.days.end()) {
    if (b == more.days.end() ||
        (a != sum.days.end() && time_counts_detail::Before(a->day, b->day))) {
      merged.push_back(*a++);
    } else if (a == sum.days.end() || time_counts_detail::Before(b->day, a->day)) {
      merged.push_back(*b++);
    } else {
      merged.push_back(*a++);
      for (unsigned h = 0; h < kHoursADay; ++h) merged.back().hours[h] += b->hours[h];
      ++b;
    }
  }
  sum.days = std::move(merged);
}

inline std::vector<DateCount> CountsByDate(const TimeCounts& times) {
  std::vector<DateCount> dates;
  for (const DayCounts& d : times.days) {
    if (dates.empty() || dates.back().date != d.day.date) dates.push_back({d.day.date, 0});
    dates.back().count += d.Total();
  }
  return dates;
}

inline std::array<std::uint64_t, kHoursADay> CountsByHour(const TimeCounts& times) {
  std::array<std::uint64_t, kHoursADay> hours{};
  for (const DayCounts& d : times.days)
    for (unsigned h = 0; h < kHoursADay; ++h) hours[h] += d.hours[h];
  return hours;
}

inline std::vector<ZoneCount> CountsByZone(const TimeCounts& times) {
  std::map<StampZone, std::uint64_t> zones;
  for (const DayCounts& d : times.days) zones[d.day.zone] += d.Total();
  std::vector<ZoneCount> result;
  for (const auto& [zone, count] : zones) result.push_back({zone, count});
  return result;
}

}  // namespace kerno
