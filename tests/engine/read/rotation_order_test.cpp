#include "engine/rotation_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace kerno {
namespace {

// logrotate's names, oldest first: the numbered ones (higher first, of one number the plain one
// first), the dated ones by their number, the log itself; each log's group apart.
TEST(RotatedLogs, ComeOldestFirst) {
  std::vector<std::string> names = {
      "access.log",           "access.log.1",     "access.log.10.gz",       "access.log.2.gz",
      "access.log.2",         "access.log.3.zst", "access.log-20240102",    "error.log",
      "access.log.0",         "error.log.1",      "access.log-20231231.xz", "access.log.02",
      "access.log-2024010223"};
  SortInRotationOrder(names);
  EXPECT_EQ(names, (std::vector<std::string>{"access.log.10.gz", "access.log.3.zst", "access.log.2",
                                             "access.log.02", "access.log.2.gz", "access.log.1",
                                             "access.log.0", "access.log-20231231.xz",
                                             "access.log-20240102", "access.log-2024010223",
                                             "access.log", "error.log.1", "error.log"}));
}

// Of a folder's files, those a rotation made of the log, with the log last; other names that
// begin alike are no part of it.
TEST(RotatedLogs, AreTheLogsFilesInItsFolder) {
  test::ScratchDir dir;
  for (const char* name :
       {"access.log.2.gz", "access.log.1", "access.log-20240101.bz2", "access.log.bak",
        "access.log.1.tmp", "access.logx.1", "other.log.1", "access.log"})
    test::WriteBytes(dir / name, "");
  EXPECT_EQ(RotatedLogs(dir / "access.log"),
            (std::vector<std::string>{dir / "access.log.2.gz", dir / "access.log.1",
                                      dir / "access.log-20240101.bz2", dir / "access.log"}));
  EXPECT_EQ(RotatedLogs(dir / "none.log"), std::vector<std::string>{});
}

}  // namespace
}  // namespace kerno
