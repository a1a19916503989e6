// Inputs that are huge where a log is usually small: one line of 256 MiB and a host of
// 100,000 labels. They must finish with the right counts, and the peak resident size must stay
// within what the distinct names need: a line is streamed, not held. The figures are printed;
// the bounds are loose enough for any machine but catch memory that grows with the length of
// a line, the number of threads or the number of lines.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/peak_memory.h"
#include "tests/support/report_rows.h"
#include "tests/support/scratch_dir.h"

namespace kerno::test {
namespace {

std::string Request(const std::string& host, const std::string& day, const std::string& path) {
  return host + " - - [" + day + ":10:00:00 +0900] \"GET " + path + " HTTP/1.0\" 200 1";
}

// Reading a huge file takes a while on a slow machine; the bound is for a real hang only.
ChildOptions Patient() {
  ChildOptions options;
  options.timeout = std::chrono::seconds(1200);
  return options;
}

class HugeLine : public testing::Test {
 protected:
  static constexpr std::uint64_t kFiller = 256u << 20;

  // A request whose user agent fills 256 MiB, then one ordinary request, written in blocks
  // so that this process stays small (a child's peak counts what it was forked from).
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    std::ofstream log(*dir_ / "huge.log", std::ios::binary);
    log << Request("a.b.c", "01/Jan/2000", "/index.html") << " \"-\" \"";
    const std::string block(1 << 20, 'x');
    for (std::uint64_t written = 0; written < kFiller; written += block.size()) log << block;
    log << "\"\n" << Request("d.e.f", "02/Jan/2000", "/after.html") << "\n";
    ASSERT_TRUE(log.flush());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // Room for the program itself, far less than the line.
  static constexpr std::int64_t kPeakLimitMiB = 128;

  static ScratchDir* dir_;
};
ScratchDir* HugeLine::dir_ = nullptr;

TEST_F(HugeLine, AllContentsCountsTheLineAndTheOneAfterIt) {
  for (const std::vector<std::string>& jobs :
       {std::vector<std::string>{}, {"--jobs", "1"}, {"--jobs", "2"}}) {
    const std::string label = jobs.empty() ? "default threads" : "--jobs " + jobs[1];
    SCOPED_TRACE(label);
    std::vector<std::string> args = {"--log", *dir_ / "huge.log", "--report", *dir_ / "all.html",
                                     "--all"};
    args.insert(args.end(), jobs.begin(), jobs.end());
    const ChildOutcome run = RunBatch(args, Patient());
    PrintPeak("256 MiB line, all contents, " + label, run);
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "01/Jan/2000 から 02/Jan/2000 の間でTOTALで  2 件のアクセスがありました。\n");
    const ReportFigures report = ReadReport(ReadBytes(*dir_ / "all.html"));
    EXPECT_TRUE(report.problems.empty());
    ASSERT_EQ(report.tables.size(), 2u);
    EXPECT_EQ(ByCountThenBytes(report.tables[0]),
              ByCountThenBytes({{"/index.html", 1}, {"/after.html", 1}}));
    EXPECT_EQ(ByCountThenBytes(report.tables[1]), ByCountThenBytes({{"a.b.c", 1}, {"d.e.f", 1}}));
    ExpectPeakAtMostMiB(run, kPeakLimitMiB);
  }
}

TEST_F(HugeLine, SingleContentAndCatalogue) {
  const ChildOutcome single = RunBatch(
      {"--log", *dir_ / "huge.log", "--report", *dir_ / "one.html", "--target", "xxxx"}, Patient());
  PrintPeak("256 MiB line, single content", single);
  ASSERT_FALSE(single.timedOut);
  ASSERT_EQ(single.status, 0) << single.err;
  EXPECT_EQ(single.out,
            "01/Jan/2000 から 02/Jan/2000 の間でTOTALで  1 件のアクセスがありました。\n");
  ExpectPeakAtMostMiB(single, kPeakLimitMiB);

  const ChildOutcome catalogue = RunBatch(
      {"--log", *dir_ / "huge.log", "--report", *dir_ / "list.txt", "--catalogue"}, Patient());
  PrintPeak("256 MiB line, catalogue", catalogue);
  ASSERT_FALSE(catalogue.timedOut);
  ASSERT_EQ(catalogue.status, 0) << catalogue.err;
  EXPECT_EQ(catalogue.out, "/after.html\n/index.html\n");
  ExpectPeakAtMostMiB(catalogue, kPeakLimitMiB);
}

TEST(HugeHost, HostOfAHundredThousandLabelsGivesItsLastThree) {
  ScratchDir dir;
  std::string labels;
  for (int i = 0; i < 100000; ++i) labels += (i == 0 ? "l" : ".l") + std::to_string(i);
  const std::string dots(100000, '.');  // 100,001 labels, all of them empty
  const std::string log = Request(labels, "01/Jan/2000", "/x.html") + "\n" +
                          Request(dots, "01/Jan/2000", "/y.html") + "\n" +
                          Request(dots, "02/Jan/2000", "/y.html") + "\n";
  WriteBytes(dir / "access.log", log);

  const ChildOutcome all =
      RunBatch({"--log", dir / "access.log", "--report", dir / "all.html", "--all"});
  PrintPeak("host of 100,000 labels, all contents", all);
  ASSERT_FALSE(all.timedOut);
  ASSERT_EQ(all.status, 0) << all.err;
  const ReportFigures report = ReadReport(ReadBytes(dir / "all.html"));
  EXPECT_TRUE(report.problems.empty());
  EXPECT_EQ(report.totals, (std::vector<std::uint64_t>{3, 3}));
  ASSERT_EQ(report.tables.size(), 2u);
  EXPECT_EQ(report.tables[0], (std::vector<ReportRow>{{"/y.html", 2}, {"/x.html", 1}}));
  EXPECT_EQ(report.tables[1], (std::vector<ReportRow>{{"..", 2}, {"l99997.l99998.l99999", 1}}));
  ExpectPeakAtMostMiB(all, 128);

  const ChildOutcome single = RunBatch(
      {"--log", dir / "access.log", "--report", dir / "one.html", "--target", "l99999 - - "});
  PrintPeak("host of 100,000 labels, single content", single);
  ASSERT_EQ(single.status, 0) << single.err;
  const ReportFigures one = ReadReport(ReadBytes(dir / "one.html"));
  ASSERT_EQ(one.tables.size(), 1u);
  EXPECT_EQ(one.tables[0], (std::vector<ReportRow>{{"l99997.l99998.l99999", 1}}));
  ExpectPeakAtMostMiB(single, 128);
}

}  // namespace
}  // namespace kerno::test
