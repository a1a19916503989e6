#include "engine/scan/log_stamps.h"

#include <gtest/gtest.h>

#include <vector>

namespace kerno {
namespace {

// Logs in a row give the first stamp of the first that has a line and the last stamp of the
// last that has one; a log without lines gives nothing, while a line without a stamp gives an
// empty one that still counts.
TEST(LogStamps, FollowTheOrderOfTheLogs) {
  const LogStamps none;
  const LogStamps may1{"01/May", "02/May", true};
  const LogStamps may3{"03/May", "04/May", true};
  const LogStamps blank{"", "", true};
  struct Case {
    const char* name;
    std::vector<LogStamps> logs;
    LogStamps stamps;
  };
  const std::vector<Case> cases = {
      {"no logs", {}, none},
      {"only empty logs", {none, none}, none},
      {"one log", {may1}, may1},
      {"two logs", {may1, may3}, {"01/May", "04/May", true}},
      {"empty logs around and between", {none, may1, none, may3, none}, {"01/May", "04/May", true}},
      {"a last line without a stamp", {may1, blank}, {"01/May", "", true}},
      {"a first line without a stamp", {blank, none, may3}, {"", "04/May", true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogStamps stamps;
    for (const LogStamps& log : c.logs) stamps = FollowedBy(stamps, log);
    EXPECT_EQ(stamps, c.stamps);
  }
}

}  // namespace
}  // namespace kerno
