/*
 * Checks the counting of log lines by day, zone and hour against tallies kept independently. The
 * first test writes stamped lines from known dates, feeds them to one TimeCounter and rebuilds a
 * map from its Counts() to compare with its own. The second builds small TimeCounts by hand, joins
 * them with AddTimes in both orders and checks the summaries by date, hour and zone.
 */
#include "engine/count/time_counter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/count/time_counts.h"

namespace kerno {
namespace {

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct Written {
  LogDate date;
  std::string zone;
  int hour = 0;
};

// The month is 1-based, hence the subtraction: {2024, 2, 29}, "+0900", hour 5 and minute 3 give
// "[29/Feb/2024:05:03:07 +0900]".
std::string Line(const Written& w, int minute) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "[%02d/%s/%04d:%02d:%02d:07 %s]", w.date.day,
                kMonths[w.date.month - 1], w.date.year, w.hour, minute, w.zone.c_str());
  return std::string("h.example.com - - ") + stamp + " \"GET /a.html HTTP/1.0\" 200 1";
}

// Lines of a few days and zones, in runs and alone, among lines whose stamps cannot be read,
// counted by one counter: each day, zone and hour what was written, the rest unknown.
TEST(TimeCounter, CountsEachDayZoneAndHourAsWritten) {
  const std::vector<Written> days = {
      {{2023, 12, 31}, "+0900", 0}, {{2024, 1, 1}, "+0900", 0}, {{2024, 2, 29}, "+0900", 0},
      {{2024, 2, 29}, "-0500", 0},  {{2024, 3, 1}, "+0000", 0},
  };
  // In turn: no " - - ", so find gives npos; a 29 February in a common year; hour 24; no closing
  // bracket; nothing after the marker.
  const std::vector<std::string> junk = {"no marker at all", "h - - [29/Feb/2023:10:00:00 +0900]",
                                         "h - - [01/Jan/2024:24:00:00 +0900]",
                                         "h - - [01/Jan/2024:10:00:00 +0900", "h - - "};
  std::mt19937 random(7);
  std::map<std::tuple<LogDate, std::string, int>, std::uint64_t> expected;
  std::uint64_t unknown = 0;
  TimeCounter counter;
  for (int i = 0; i < 20000; ++i) {
    if (random() % 10 == 0) {
      const std::string& line = junk[random() % junk.size()];
      counter.Count(line, line.find(" - - "));
      ++unknown;
      continue;
    }
    Written w = days[random() % days.size()];
    // Runs of a day, as a log has them, and a day that comes back after another.
    const int run = 1 + static_cast<int>(random() % 50);
    // The hour is drawn anew for each line, so a run shares its day and zone but not its hour.
    for (int k = 0; k < run; ++k) {
      w.hour = static_cast<int>(random() % 24);
      const std::string line = Line(w, static_cast<int>(random() % 60));
      counter.Count(line, line.find(" - - "));
      ++expected[{w.date, w.zone, w.hour}];
    }
  }
  const TimeCounts counts = counter.Counts();
  EXPECT_EQ(counts.unknown, unknown);
  std::map<std::tuple<LogDate, std::string, int>, std::uint64_t> counted;
  for (std::size_t i = 0; i < counts.days.size(); ++i) {
    const DayCounts& d = counts.days[i];
    // Strictly ascending order also rules out a day and zone listed twice, which the assignment
    // into the map below would hide by overwriting.
    if (i > 0) {
      const DayZone& before = counts.days[i - 1].day;
      EXPECT_LT(std::tie(before.date, before.zone), std::tie(d.day.date, d.day.zone));
    }
    // Hours with no lines are skipped because the expected map has entries only for hours that
    // were written.
    for (int h = 0; h < 24; ++h)
      if (d.hours[h] != 0) counted[{d.day.date, std::string(d.day.zone.data(), 5), h}] = d.hours[h];
  }
  EXPECT_EQ(counted, expected);
}

// Counts of parts added in any grouping give the counts of the whole, zones kept apart.
TEST(TimeCounts, AddUpLikeTheirLines) {
  const auto day = [](std::int32_t y, unsigned m, unsigned d, const char* zone, int hour,
                      std::uint64_t n) {
    DayCounts c;
    c.day.date = {y, static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(d)};
    std::copy(zone, zone + 5, c.day.zone.begin());
    c.hours[hour] = n;
    return c;
  };
  TimeCounts a{{day(2024, 1, 1, "+0900", 1, 2), day(2024, 1, 3, "+0900", 5, 1)}, 4};
  TimeCounts b{{day(2023, 12, 31, "+0900", 23, 1), day(2024, 1, 1, "+0900", 1, 3),
                day(2024, 1, 1, "-0500", 2, 7), day(2024, 1, 4, "+0900", 0, 1)},
               1};
  TimeCounts sum = a;
  AddTimes(sum, b);
  TimeCounts other = b;
  AddTimes(other, a);
  EXPECT_EQ(sum, other);
  EXPECT_EQ(sum.Total(), a.Total() + b.Total());
  // Two entries and four, with 1 January at +0900 in both, leave 2 + 4 - 1 = 5.
  ASSERT_EQ(sum.days.size(), 5u);
  EXPECT_EQ(sum.days[1], day(2024, 1, 1, "+0900", 1, 5));
  // Dates add up across zones as written: 1 January has 2 + 3 at +0900 and 7 at -0500, so 12.
  EXPECT_EQ(CountsByDate(sum),
            (std::vector<DateCount>{
                {{2023, 12, 31}, 1}, {{2024, 1, 1}, 12}, {{2024, 1, 3}, 1}, {{2024, 1, 4}, 1}}));
  EXPECT_EQ(CountsByHour(sum)[1], 5u);
  EXPECT_EQ(CountsByHour(sum)[2], 7u);
  // +0900 has 3 from a and 5 from b; the unknown lines belong to no zone.
  const std::vector<ZoneCount> zones = CountsByZone(sum);
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_EQ(std::string(zones[0].zone.data(), 5), "+0900");
  EXPECT_EQ(zones[0].count, 8u);
  EXPECT_EQ(zones[1].count, 7u);
}

}  // namespace
}  // namespace kerno
