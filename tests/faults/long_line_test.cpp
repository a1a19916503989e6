// Lines far longer than any a log should hold: a hole of NUL bytes before the first line (what a
// rotation by copying and truncating leaves when the server does not append), the same as a
// decompression bomb of many gzip members of NUL bytes, a long user agent, and long names: a
// content, a host key, a host whose key is short, a day stamp. Each log, plain, compressed and
// through a FIFO, at one, two, four and the default number of workers, gives the report and
// summary of the same log with a short run of the same bytes (its long name shortened back in
// them), in memory that follows the longest name rather than the longest line. The figures are
// printed; the bound is loose enough for any machine.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/peak_memory.h"
#include "tests/support/scratch_dir.h"

namespace kerno::test {
namespace {

constexpr std::uint64_t kHole = 256u << 20;
constexpr std::uint64_t kShortHole = 1u << 20;
// Longer than a chunk and what is held past it, so that a plain file streams it too.
constexpr std::uint64_t kLongName = 9u << 20;
constexpr std::uint64_t kShortName = 16;

std::string Request(const std::string& host, const std::string& day, const std::string& path) {
  return host + " - - [" + day + ":10:00:00 +0900] \"GET " + path + " HTTP/1.0\" 200 1";
}

// Ordinary lines after the long one: hosts of four labels, a few contents and days.
std::string Body() {
  std::string body;
  for (int i = 0; i < 300; ++i) {
    body += Request("10.0." + std::to_string(i % 7) + "." + std::to_string(i),
                    "0" + std::to_string(1 + i / 100) + "/Jan/2000",
                    "/page" + std::to_string(i % 13) + ".html") +
            "\n";
  }
  return body;
}

// Writes `n` bytes `c` in blocks, so that this process stays small: a child's peak counts what
// it was forked from.
void WriteRun(std::ofstream& out, char c, std::uint64_t n) {
  const std::string block(1 << 20, c);
  for (std::uint64_t left = n; left > 0;) {
    const std::uint64_t k = std::min<std::uint64_t>(left, block.size());
    out.write(block.data(), static_cast<std::streamsize>(k));
    left -= k;
  }
}

struct LongCase {
  const char* name;
  char filler;  // the run's byte
  std::uint64_t longRun, shortRun;
  std::string target;  // what the single-content run looks for
  // Writes the log with a run of `run` bytes into `path`.
  std::function<void(const std::string& path, std::uint64_t run)> write;
};

// The log `before` + run + `after` + the body.
std::function<void(const std::string&, std::uint64_t)> Around(char filler, std::string before,
                                                              std::string after) {
  return [=](const std::string& path, std::uint64_t run) {
    std::ofstream out(path, std::ios::binary);
    out << before;
    WriteRun(out, filler, run);
    out << after << "\n" << Body();
  };
}

const std::vector<LongCase>& Cases() {
  static const std::vector<LongCase> cases = {
      {"a hole before the first line", '\0', kHole, kShortHole, "/page3.html",
       [](const std::string& path, std::uint64_t run) {
         // Sparse: the hole takes no room on the disk.
         { std::ofstream(path, std::ios::binary); }
         ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(run)), 0);
         std::ofstream(path, std::ios::binary | std::ios::app) << Body();
       }},
      {"a long user agent", 'u', kLongName, kShortName, "Mozilla",
       Around('u', Request("10.9.8.7", "01/Jan/2000", "/agent.html") + " \"-\" \"Mozilla ", "\"")},
      {"a long content name", 'n', kLongName, kShortName, "n.html",
       Around('n', "10.9.8.7 - - [01/Jan/2000:10:00:00 +0900] \"GET /n", ".html HTTP/1.0\" 200 1")},
      {"a long host key", 'k', kLongName, kShortName, ".b.c - - ",
       Around('k', "", ".b.c - - [01/Jan/2000:10:00:00 +0900] \"GET /k.html HTTP/1.0\" 200 1")},
      {"a long host before its key", 'x', kLongName, kShortName, "x.1.2.3",
       Around('x', "", ".1.2.3 - - [01/Jan/2000:10:00:00 +0900] \"GET /x.html HTTP/1.0\" 200 1")},
      {"a long day stamp", 's', kLongName, kShortName, "/s.html",
       Around('s', "10.9.8.7 - - [", ":10:00:00 +0900] \"GET /s.html HTTP/1.0\" 200 1")},
  };
  return cases;
}

// `text` with each run of `n` bytes `c` shortened to `shortN`.
std::string Shortened(std::string text, char c, std::uint64_t n, std::uint64_t shortN) {
  if (c == '\0') return text;
  const std::string run(n, c);
  for (std::size_t at = text.find(run); at != std::string::npos; at = text.find(run, at + shortN))
    text.replace(at, run.size(), std::string(shortN, c));
  return text;
}

// A gzip member of `bytes`, made by gzip itself.
std::string GzipMember(const ScratchDir& dir, const std::string& bytes) {
  WriteBytes(dir / "member", bytes);
  EXPECT_EQ(std::system(("gzip -1 -n -f '" + (dir / "member") + "'").c_str()), 0);
  return ReadBytes(dir / "member.gz");
}

// The log compressed: a run of NUL bytes as many members of a MiB of them each, a bomb that is
// small on the disk; any other log by gzip.
void Compress(const ScratchDir& dir, const LongCase& c, const std::string& log,
              const std::string& gz, std::uint64_t run) {
  if (c.filler != '\0') {
    ASSERT_EQ(std::system(("gzip -1 -n -c '" + log + "' > '" + gz + "'").c_str()), 0);
    return;
  }
  const std::string zeros = GzipMember(dir, std::string(1u << 20, '\0'));
  std::ofstream out(gz, std::ios::binary);
  for (std::uint64_t done = 0; done < run; done += 1u << 20) out << zeros;
  out << GzipMember(dir, Body());
}

// Feeds the log into the FIFO in blocks while the child reads it.
ChildOptions FedThrough(const std::string& fifo, const std::string& log) {
  ChildOptions options;
  options.timeout = std::chrono::seconds(1200);
  options.whileRunning = [fifo, log](pid_t, const std::atomic<bool>&) {
    const int out = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(out, 0);
    const int in = open(log.c_str(), O_RDONLY);
    std::vector<char> block(1 << 20);
    for (ssize_t n; (n = read(in, block.data(), block.size())) > 0;)
      if (write(out, block.data(), static_cast<std::size_t>(n)) != n) break;
    close(in);
    close(out);
  };
  return options;
}

ChildOptions Patient() {
  ChildOptions options;
  options.timeout = std::chrono::seconds(1200);
  return options;
}

struct Outputs {
  int status;
  std::string out, report;
};

Outputs RunAndRead(const std::vector<std::string>& args, const ChildOptions& options,
                   const std::string& report, const std::string& label) {
  const ChildOutcome run = RunBatch(args, options);
  PrintPeak(label, run);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.err, "");
  // A long name is held, and copied where it is counted; nothing else of a line.
  ExpectPeakAtMostMiB(run, 128, label);
  return {run.status, run.out, ReadBytes(report)};
}

TEST(LongLine, GivesTheReportOfTheSameLogWithAShortRun) {
  signal(SIGPIPE, SIG_IGN);
  for (const LongCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string longLog = dir / "long.log", shortLog = dir / "short.log";
    const std::string gz = dir / "long.log.gz", fifo = dir / "long.fifo";
    const std::string report = dir / "r.html";
    c.write(longLog, c.longRun);
    c.write(shortLog, c.shortRun);
    Compress(dir, c, longLog, gz, c.longRun);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    const std::vector<std::vector<std::string>> modes = {
        {"--all", "--top", "all"}, {"--target", c.target}, {"--catalogue"}};
    for (const std::vector<std::string>& mode : modes) {
      std::vector<std::string> args = {"--log", shortLog, "--report", report};
      args.insert(args.end(), mode.begin(), mode.end());
      const Outputs expected = RunAndRead(args, Patient(), report, std::string(c.name) + ", short");
      ASSERT_EQ(expected.status, 0);
      const bool all = mode[0] == "--all";
      for (const std::string jobs : {"1", "2", "4", "0"}) {
        if (!all && jobs != "0") continue;
        for (const std::string& log : {longLog, gz, fifo}) {
          if (!all && log != longLog) continue;
          const std::string label = std::string(c.name) + ", " + mode[0] + ", " +
                                    log.substr(log.rfind('/') + 1) + ", --jobs " + jobs;
          SCOPED_TRACE(label);
          args[1] = log;
          std::vector<std::string> withJobs = args;
          withJobs.insert(withJobs.end(), {"--jobs", jobs});
          const Outputs got = RunAndRead(
              withJobs, log == fifo ? FedThrough(fifo, longLog) : Patient(), report, label);
          EXPECT_EQ(got.status, 0);
          EXPECT_EQ(Shortened(got.out, c.filler, c.longRun, c.shortRun), expected.out);
          EXPECT_TRUE(Shortened(got.report, c.filler, c.longRun, c.shortRun) == expected.report)
              << "the report differs from the short log's";
        }
      }
    }
  }
}

}  // namespace
}  // namespace kerno::test
