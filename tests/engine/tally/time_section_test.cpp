/*
 * Checks that day-and-hour counts survive EncodeTimes and DecodeTimes, and that DecodeTimes
 * refuses malformed bytes. Both tests pass the expected total with the bytes, because decoding
 * compares the counts with it. Bad days are built with the same helper and encoder as good ones,
 * so refusing them is left to the decoder.
 */
#include "engine/tally/time_section.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/tally/tally_format.h"

namespace kerno::tally_format {
namespace {

DayCounts Day(std::int32_t year, unsigned month, unsigned day, const char* zone,
              std::vector<std::pair<int, std::uint64_t>> hours) {
  DayCounts d;
  d.day.date = {year, static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
  // Copies exactly five bytes, sign and digits without the terminator, so `zone` must hold at
  // least five; nothing checks them, which lets "09000" through.
  std::memcpy(d.day.zone.data(), zone, 5);
  for (const auto& [hour, n] : hours) d.hours[hour] = n;
  return d;
}

// Days must ascend by date, then by the zone's bytes: '+' (0x2B) sorts before '-' (0x2D), so +0900
// precedes -0530 on the same date.
const TimeCounts kTimes{
    {Day(0, 1, 1, "+0000", {{0, 1}}), Day(2024, 2, 29, "+0900", {{0, 3}, {23, 1ull << 40}}),
     Day(2024, 2, 29, "-0530", {{12, 200}}), Day(9999, 12, 31, "+2359", {{5, 1}})},
    7};

// What is written is read back, whatever the counts and the days, none at all included.
TEST(TimeSection, GivesBackWhatItHolds) {
  for (const TimeCounts& times : {TimeCounts{}, TimeCounts{{}, 12}, kTimes}) {
    EXPECT_EQ(DecodeTimes(EncodeTimes(times), times.Total()), times);
  }
}

// Bytes that no writer makes are refused, without making room for more days than they hold.
TEST(TimeSection, RefusesWhatNoWriterMakes) {
  const std::string good = EncodeTimes(kTimes);
  const std::uint64_t total = kTimes.Total();
  // Without this, the refusals below could pass merely because `good` itself was unreadable.
  ASSERT_TRUE(DecodeTimes(good, total));
  for (std::size_t size = 0; size < good.size(); ++size)
    EXPECT_FALSE(DecodeTimes(good.substr(0, size), total)) << "cut to " << size;
  EXPECT_FALSE(DecodeTimes(good + '\0', total)) << "a byte left over";
  EXPECT_FALSE(DecodeTimes(good, total - 1)) << "counts past the total";
  EXPECT_FALSE(DecodeTimes(good, total + 1)) << "counts short of the total";

  const auto with = [&](std::vector<DayCounts> days) { return EncodeTimes(TimeCounts{days, 0}); };
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"days out of order",
       with({Day(2024, 3, 1, "+0900", {{1, 1}}), Day(2024, 2, 1, "+0900", {{1, 1}})})},
      {"zones out of order",
       with({Day(2024, 3, 1, "-0100", {{1, 1}}), Day(2024, 3, 1, "+0900", {{1, 1}})})},
      {"a day twice",
       with({Day(2024, 3, 1, "+0900", {{1, 1}}), Day(2024, 3, 1, "+0900", {{2, 1}})})},
      {"a day without lines", with({Day(2024, 3, 1, "+0900", {})})},
      {"month 13", with({Day(2024, 13, 1, "+0900", {{1, 1}})})},
      {"29 February 2023", with({Day(2023, 2, 29, "+0900", {{1, 1}})})},
      {"day 0", with({Day(2024, 1, 0, "+0900", {{1, 1}})})},
      {"the year 10000", with({Day(10000, 1, 1, "+0900", {{1, 1}})})},
      {"a zone of 24 hours", with({Day(2024, 1, 1, "+2400", {{1, 1}})})},
      {"a zone of 60 minutes", with({Day(2024, 1, 1, "+0060", {{1, 1}})})},
      {"a zone without a sign", with({Day(2024, 1, 1, "09000", {{1, 1}})})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The two-day cases add up to 2 and the single-line ones to 1, so for these one call has a
    // matching total and must fail on the day itself.
    EXPECT_FALSE(DecodeTimes(c.bytes, 2));
    EXPECT_FALSE(DecodeTimes(c.bytes, 1));
  }
  // Two billion days claimed in a few bytes: refused at once.
  std::string claim;
  PutU64(claim, 0);
  PutU64(claim, 2'000'000'000);
  claim.append(64, '\x01');
  EXPECT_FALSE(DecodeTimes(claim, 0));
}

}  // namespace
}  // namespace kerno::tally_format
