// The progress line: its texts, how updates overwrite each other and are blanked at the end,
// and that kerno-batch shows it on a terminal only, never mixed into what it reports.

#include "cli/progress_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace kerno::test {
namespace {

constexpr std::uint64_t kMiB = 1 << 20;

TEST(ProgressText, ShareOfTheKnownTotalElseBytesRead) {
  struct Case {
    std::uint64_t read;
    std::uint64_t total;
    const char* text;
  };
  // Shares are rounded down: 2 of 3 is 66.67 and shows 66%, and UINT64_MAX / 2, itself rounded
  // down, is just under half and shows 49%. At that size read * 100 no longer fits in 64 bits, so
  // the two UINT64_MAX cases catch a plain multiplication. A total of 0, or one already passed,
  // switches the text to MiB, while read == total is still a share.
  const std::vector<Case> cases = {
      {0, 100, " 0%"},
      {42, 100, " 42%"},
      {1, 3, " 33%"},
      {2, 3, " 66%"},
      {100, 100, " 100%"},
      {UINT64_MAX / 2, UINT64_MAX, " 49%"},
      {UINT64_MAX, UINT64_MAX, " 100%"},
      // A pipe: no total.
      {0, 0, " 0.0 MiB"},
      {3 * kMiB + kMiB / 2, 0, " 3.5 MiB"},
      {1536 * kMiB, 0, " 1536.0 MiB"},
      // A pipe after regular files reads past their total.
      {101 * kMiB, 100 * kMiB, " 101.0 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.read) + " of " + std::to_string(c.total));
    EXPECT_EQ(ProgressText(c.read, c.total), c.text);
  }
}

// What a ProgressLine writes, caught in a pipe.
class LineOutput {
 public:
  // Both ends stay in this process and nothing drains the pipe until Written(), so all that a test
  // writes has to fit in the pipe's buffer, or the writer blocks.
  LineOutput() {
    if (pipe(fds_) != 0) throw std::runtime_error("pipe");
  }
  ~LineOutput() {
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  int fd() const { return fds_[1]; }
  // Call it once, after the last write. The write end is closed first, because read() returns 0
  // only when no writer is left; otherwise the loop would wait forever. The -1 keeps the
  // destructor from closing that descriptor again.
  std::string Written() {
    close(fds_[1]);
    fds_[1] = -1;
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds_[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
    return text;
  }

 private:
  int fds_[2];
};

TEST(ProgressLine, UpdatesOverwriteEachOtherAndFinishBlanksThem) {
  LineOutput output;
  // An interval of zero lets each update through, so the exact bytes can be compared.
  ProgressLine line(output.fd(), std::chrono::steady_clock::duration::zero());
  line.Progress(200 * kMiB, 0);
  line.Progress(50, 100);  // shorter: blanks cover the rest of the longer text
  line.Progress(100, 100);
  EXPECT_FALSE(line.Cancelled());
  line.Finish();
  // After Finish() neither a late update nor a second Finish() writes anything: the expected bytes
  // end with the first blanking.
  line.Progress(100, 100);
  line.Finish();
  EXPECT_EQ(output.Written(), "\r 200.0 MiB\r 50%      \r 100%     \r          \r");
}

TEST(ProgressLine, NothingShownNothingBlanked) {
  LineOutput output;
  ProgressLine line(output.fd());
  line.Finish();
  EXPECT_EQ(output.Written(), "");
}

// The first update is shown at once and the other 99 fall within the hour. Finish() does not wait
// for the interval: it blanks the three characters of " 1%".
TEST(ProgressLine, AtMostOneUpdatePerInterval) {
  LineOutput output;
  ProgressLine line(output.fd(), std::chrono::hours(1));
  for (std::uint64_t read = 1; read <= 100; ++read) line.Progress(read, 100);
  line.Finish();
  EXPECT_EQ(output.Written(), "\r 1%\r   \r");
}

TEST(ProgressLine, UpdatesFromManyThreadsNeverInterleave) {
  LineOutput output;
  ProgressLine line(output.fd(), std::chrono::steady_clock::duration::zero());
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&line] {
      // The remainder runs from 0 to 100, so texts of three, four and five characters compete.
      // With "\r" an update takes at most 6 bytes, 48,000 for all 8,000, which fits in the 64 KiB
      // that a Linux pipe holds by default.
      for (std::uint64_t read = 0; read < 2000; ++read) line.Progress(read % 101, 100);
    });
  }
  for (std::thread& worker : workers) worker.join();
  line.Finish();
  const std::string written = output.Written();
  ASSERT_TRUE(written.starts_with("\r"));
  // Every update is "\r", a share, and blanks; the last one the blanking alone.
  size_t start = 1;
  while (start < written.size()) {
    size_t end = written.find('\r', start);
    if (end == std::string::npos) end = written.size();
    const std::string frame = written.substr(start, end - start);
    // For a frame of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // text is empty. That is accepted only for the frame closed by the final "\r".
    const std::string text = frame.substr(0, frame.find_last_not_of(' ') + 1);
    if (end != written.size() - 1 || !text.empty()) {
      ASSERT_TRUE(text.size() >= 3 && text.front() == ' ' && text.back() == '%') << frame;
      // The first character after the leading blank that is not a digit must be the last one, so "
      // 42%" passes and a mixed " 4 42%" fails.
      ASSERT_EQ(text.find_first_not_of("0123456789", 1), text.size() - 1) << frame;
    }
    start = end + 1;
  }
}

// The screen that a terminal shows after `text`: a carriage return goes back to the start of
// the line and later characters overwrite earlier ones; trailing blanks are dropped.
std::string Screen(const std::string& text) {
  std::vector<std::string> lines(1);
  size_t column = 0;
  for (const char c : text) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else {
      std::string& line = lines.back();
      // The column grows by one from 0, so it is never past the line's end: a character either
      // replaces one or is appended. Columns count bytes, not characters.
      if (column < line.size()) {
        line[column] = c;
      } else {
        line += c;
      }
      ++column;
    }
  }
  std::string screen;
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t end = lines[i].find_last_not_of(' ');
    screen += (end == std::string::npos ? "" : lines[i].substr(0, end + 1));
    // Text that ends in "\n" has opened an empty last line, so the screen keeps that "\n".
    if (i + 1 < lines.size()) screen += "\n";
  }
  return screen;
}

const std::string kLine =
    "a.b.example.com - - [16/Jun/2000:10:00:00 +0900] \"GET /index.html HTTP/1.0\" 200 100\n";
const std::string kSummary =
    "16/Jun/2000 から 16/Jun/2000 の間でTOTALで  3 件のアクセスがありました。\n";

class BatchProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(log_, kLine + kLine + kLine);
    terminal_.stderrTerminal = true;
  }
  ScratchDir dir_;
  const std::string log_ = dir_ / "access.log";
  const std::string report_ = dir_ / "r.html";
  ChildOptions terminal_;
};

TEST_F(BatchProgress, TerminalShowsTheProgressAndIsLeftClean) {
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"--all"}, {"--main-page"}, {"--catalogue"}}) {
    SCOPED_TRACE(options[0]);
    std::vector<std::string> args = {"--log", log_, "--report", report_};
    args.insert(args.end(), options.begin(), options.end());
    const ChildOutcome plain = RunBatch(args);
    ASSERT_EQ(plain.status, 0) << plain.err;
    // Read now, because the next run writes its report to the same path.
    const std::string plainReport = ReadBytes(report_);
    EXPECT_EQ(plain.err, "");

    const ChildOutcome shown = RunBatch(args, terminal_);
    EXPECT_EQ(shown.status, 0) << shown.err;
    // Without this check, a run that showed no progress would also pass the empty screen below.
    EXPECT_NE(shown.err.find("%"), std::string::npos) << shown.err;
    EXPECT_EQ(Screen(shown.err), "");
    EXPECT_EQ(shown.out, plain.out);
    EXPECT_EQ(ReadBytes(report_), plainReport);

    // Quiet, a run that succeeds says nothing at all, as cron wants it.
    args.push_back("--quiet");
    const ChildOutcome quiet = RunBatch(args, terminal_);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(ReadBytes(report_), plainReport);
  }
}

TEST_F(BatchProgress, PipeShowsTheBytesRead) {
  // Standard input from a pipe has no known size, hence MiB and not a share.
  terminal_.inputBytes = kLine + kLine + kLine;
  const ChildOutcome run = RunBatch({"--log", "-", "--report", report_, "--all"}, terminal_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, kSummary);
  EXPECT_NE(run.err.find(" MiB"), std::string::npos) << run.err;
  EXPECT_EQ(Screen(run.err), "");
}

TEST_F(BatchProgress, MessagesStartOnACleanLine) {
  WriteBytes(dir_ / "cut.gz", "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x4b\x4c");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string screen;
  };
  const std::vector<Case> cases = {
      {"guard", {"--log", log_, "--report", report_}, "検索するファイル名を入力してください\n"},
      {"read error after some lines",
       {"--log", log_, "--log", dir_ / "cut.gz", "--report", report_, "--all"},
       "ログファイルの読み込み中にエラーが発生しました。\n" + (dir_ / "cut.gz") + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildOutcome run = RunBatch(c.args, terminal_);
    EXPECT_EQ(run.out, "");
    // Progress left on the line would stand before the message or stick out behind it. Only the
    // start is compared, so further text may follow.
    EXPECT_TRUE(Screen(run.err).starts_with(c.screen)) << run.err;
  }
}

}  // namespace
}  // namespace kerno::test
