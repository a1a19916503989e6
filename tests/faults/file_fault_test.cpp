// Files that fail under kerno-batch: a report write that fails midway or on a full device, a
// log read that fails midway, broken compressed logs, a failing later log of several, files the
// user may not read or write, and the log named again as the report in ways the plain
// spellings do not cover; and the threads of a run that the system refuses to start. Every
// failure must give its message and exit status 1, print no summary, and leave every file as it
// was: the log, the earlier report byte for byte, and no temporary file beside it.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/faults/fault_runs.h"
#include "tests/support/child_process.h"
#include "tests/support/folder_snapshot.h"
#include "tests/support/scratch_dir.h"

namespace kerno::test {
namespace {

namespace fs = std::filesystem;

TEST(WriteFault, ReportThatCannotBeWrittenToTheEndLeavesTheEarlierOne) {
  ScratchDir dir;
  WriteBytes(dir / "access.log", WideLog(4000));
  WriteBytes(dir / "r.html", kEarlierReport);
  fs::create_directory(dir / "out");
  WriteBytes(dir / "out/real.html", kEarlierReport);
  fs::create_symlink("out/real.html", dir / "linked.html");

  ChildOptions free;
  free.dir = dir.path().string();
  ChildOptions limited = free;
  // Far below every report of this log, and below one write of the report's buffer, so the
  // write fails after a part of it went to disk.
  limited.fileLimit = 16 * 1024;
  for (const Mode& mode : kModes) {
    for (const std::string report : {"r.html", "linked.html", "new.html"}) {
      SCOPED_TRACE(std::string(mode.name) + ", " + report);
      ExpectFailure(dir.path(), Args("access.log", report, mode), limited,
                    FileError(kCannotWriteReport, report, EFBIG));
    }
  }
  // A full disk, as the device that is always full gives it: written in place, it fails too.
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(std::string(mode.name) + ", /dev/full");
    ExpectFailure(dir.path(), Args("access.log", "/dev/full", mode), free,
                  FileError(kCannotWriteReport, "/dev/full", ENOSPC));
  }
  // Without the limit the same runs succeed: the failure came from the limit alone.
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    const ChildOutcome run = RunBatch(Args("access.log", "r.html", mode), free);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_GT(fs::file_size(dir / "r.html"), *limited.fileLimit);
  }
}

// A run's outputs are replaced together or not at all: when any of them cannot be written to
// its end, the others, complete beside their earlier files, replace none of them.
TEST(WriteFault, OutputsAreReplacedTogetherOrNotAtAll) {
  ScratchDir dir;
  WriteBytes(dir / "access.log", WideLog(4000));
  for (const char* name : {"r.html", "r.json", "r.tally"}) WriteBytes(dir / name, kEarlierReport);
  ChildOptions free;
  free.dir = dir.path().string();
  for (const Mode& mode : kModes) {
    // The full device fails as the first write reaches it, the others being written meanwhile.
    for (const auto& [report, json] : {std::pair{"/dev/full", "r.json"}, {"r.html", "/dev/full"}}) {
      SCOPED_TRACE(std::string(mode.name) + ", report " + report + ", JSON " + json);
      std::vector<std::string> args = Args("access.log", report, mode);
      args.insert(args.end(), {"--json", json, "--save-tally", "r.tally"});
      ExpectFailure(dir.path(), args, free, FileError(kCannotWriteReport, "/dev/full", ENOSPC));
    }
  }
  // The catalogue's JSON is larger than its report: a limit between the two fails the JSON
  // alone, once part of it is on the disk.
  const Mode& catalogue = kModes[2];
  std::vector<std::string> args = Args("access.log", "r.html", catalogue);
  args.insert(args.end(), {"--json", "r.json"});
  ASSERT_EQ(RunBatch(args, free).status, 0);
  const std::uintmax_t reportSize = fs::file_size(dir / "r.html");
  const std::uintmax_t jsonSize = fs::file_size(dir / "r.json");
  ASSERT_LT(reportSize + 16 * 1024, jsonSize);
  for (const char* name : {"r.html", "r.json"}) WriteBytes(dir / name, kEarlierReport);
  ChildOptions limited = free;
  limited.fileLimit = reportSize + 8 * 1024;
  ExpectFailure(dir.path(), args, limited, FileError(kCannotWriteReport, "r.json", EFBIG));
}

// Renames cannot be made one for all: when the JSON's fails after the report's succeeded, the
// run says so, names the output left as it was, and fails; the report is the new one, the JSON
// the earlier one, and no temporary file stays. When the report's fails, nothing is replaced.
TEST(WriteFault, ARenameThatFailsIsAFailureOfItsOutput) {
  ScratchDir dir;
  WriteBytes(dir / "access.log", WideLog(100));
  for (const char* name : {"r.html", "r.json"}) WriteBytes(dir / name, kEarlierReport);
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    std::vector<std::string> args = Args("access.log", "r.html", mode);
    args.insert(args.end(), {"--json", "r.json"});
    ChildOptions faulty;
    faulty.dir = dir.path().string();
    faulty.env = {"LD_PRELOAD=" KERNO_RENAME_FAULT_LIB, "KERNO_RENAME_FAULT=r.html",
                  "ASAN_OPTIONS=verify_asan_link_order=0"};
    ExpectFailure(dir.path(), args, faulty, FileError(kCannotWriteReport, "r.html", EIO));

    faulty.env[1] = "KERNO_RENAME_FAULT=r.json";
    const ChildOutcome run = RunBatch(args, faulty);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              FileError(kCannotWriteReport, "r.json", EIO) +
                  "次の出力は前のままです。同じコマンドをもう一度実行すると、そろいます。\n"
                  "r.json\n");
    EXPECT_EQ(run.out, "");
    EXPECT_NE(ReadBytes(dir / "r.html"), kEarlierReport);
    EXPECT_EQ(ReadBytes(dir / "r.json"), kEarlierReport);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3)
        << "a temporary file was left behind";
    WriteBytes(dir / "r.html", kEarlierReport);
  }
}

struct ReadFaultCase {
  const char* name;
  std::uint64_t at;               // the first byte that cannot be read
  std::vector<std::string> jobs;  // extra options
};

TEST(ReadFault, LogThatFailsMidwayGivesTheReadErrorAndKeepsTheReport) {
  ScratchDir dir;
  const std::string log = WideLog(4000);
  WriteBytes(dir / "access.log", log);
  WriteBytes(dir / "r.html", kEarlierReport);
  const std::vector<ReadFaultCase> cases = {
      {"at the first byte", 0, {}},
      {"in the middle, one thread", log.size() / 2, {"--jobs", "1"}},
      {"in the middle, four threads", log.size() / 2, {"--jobs", "4"}},
      {"at the last byte", log.size() - 1, {}},
  };
  for (const ReadFaultCase& c : cases) {
    for (const Mode& mode : kModes) {
      SCOPED_TRACE(std::string(c.name) + ", " + mode.name);
      ChildOptions faulty;
      faulty.dir = dir.path().string();
      faulty.env = {"LD_PRELOAD=" KERNO_READ_FAULT_LIB,
                    "KERNO_READ_FAULT_FILE=" + (dir / "access.log"),
                    "KERNO_READ_FAULT_AT=" + std::to_string(c.at),
                    // A sanitizer build must accept a library loaded ahead of its runtime.
                    "ASAN_OPTIONS=verify_asan_link_order=0"};
      std::vector<std::string> args = Args("access.log", "r.html", mode);
      args.insert(args.end(), c.jobs.begin(), c.jobs.end());
      ExpectFailure(dir.path(), args, faulty, FileError(kLogReadFailed, "access.log", EIO));
    }
  }
}

TEST(ReadFault, LogFromAPipeThatFailsMidway) {
  ScratchDir dir;
  const std::string log = WideLog(4000);
  WriteBytes(dir / "r.html", kEarlierReport);
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    ChildOptions faulty;
    faulty.dir = dir.path().string();
    faulty.inputBytes = log;
    faulty.env = {"LD_PRELOAD=" KERNO_READ_FAULT_LIB, "KERNO_READ_FAULT_FILE=/dev/stdin",
                  "KERNO_READ_FAULT_AT=" + std::to_string(log.size() / 3),
                  "ASAN_OPTIONS=verify_asan_link_order=0"};
    ExpectFailure(dir.path(), Args("/dev/stdin", "r.html", mode), faulty,
                  FileError(kLogReadFailed, "/dev/stdin", EIO));
  }
  // The same pipe without the fault is read to its end.
  ChildOptions whole;
  whole.dir = dir.path().string();
  whole.inputBytes = log;
  const ChildOutcome run = RunBatch(Args("/dev/stdin", "r.html", kModes[1]), whole);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out.ends_with("の間でTOTALで  4000 件のアクセスがありました。\n")) << run.out;
}

// The report and the summary of an unhindered run, to compare a hindered one with.
struct Outcome {
  std::string report;
  std::string out;
};
Outcome Unhindered(const fs::path& dir, const std::vector<std::string>& args) {
  const ChildOutcome run = RunBatch(args, InFolder(dir.string()));
  EXPECT_EQ(run.status, 0) << run.err;
  Outcome outcome{ReadBytes((dir / "r.html").string()), run.out};
  WriteBytes((dir / "r.html").string(), kEarlierReport);
  return outcome;
}

// As under a container's limit on the number of processes: a run that may start fewer threads
// than its workers need falls back to fewer workers, down to one, and gives the same report.
// Only a run that cannot have one worker either fails, with the read error and the system's
// reason, and keeps the report: standard input, read by a thread of its own for its workers,
// when not one thread may start.
TEST(ThreadFault, ARunFallsBackToTheThreadsItMayStart) {
  ScratchDir dir;
  const std::string log = WideLog(20000);
  WriteBytes(dir / "access.log", log);
  WriteBytes(dir / "r.html", kEarlierReport);
  const auto limitedTo = [&](const char* limit) {
    ChildOptions limited;
    limited.dir = dir.path().string();
    limited.env = {"LD_PRELOAD=" KERNO_THREAD_LIMIT_LIB, std::string("KERNO_THREAD_LIMIT=") + limit,
                   "ASAN_OPTIONS=verify_asan_link_order=0"};
    return limited;
  };
  for (const Mode& mode : kModes) {
    const Outcome whole = Unhindered(dir.path(), Args("access.log", "r.html", mode));
    // A file is read in chunks on the threads, standard input by one thread for the others.
    for (const char* file : {"access.log", "-"}) {
      for (const char* limit : {"0", "1", "3"}) {
        SCOPED_TRACE(std::string(file) + ", " + mode.name + ", limit " + limit);
        std::vector<std::string> args = Args(file, "r.html", mode);
        args.insert(args.end(), {"--jobs", "4"});
        ChildOptions limited = limitedTo(limit);
        if (std::string(file) == "-") limited.inputBytes = log;
        if (std::string(file) == "-" && std::string(limit) == "0") {
          ExpectFailure(dir.path(), args, limited, FileError(kLogReadFailed, "/dev/stdin", EAGAIN));
          continue;
        }
        const ChildOutcome run = RunBatch(args, limited);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, whole.out);
        EXPECT_EQ(ReadBytes(dir / "r.html"), whole.report);
        WriteBytes(dir / "r.html", kEarlierReport);
      }
    }
  }
}

// As under `ulimit -v`: a run whose many workers do not fit in the address space it may take
// falls back to fewer, and gives the same report as with no limit. One whose names do not fit
// with one worker either fails with the read error and the reason, and keeps the report.
TEST(MemoryFault, ARunFallsBackToTheWorkersThatFitAndFailsOnlyWhenOneDoesNot) {
  if (!MemoryLimitsHold()) GTEST_SKIP() << "the emulator keeps the memory limit from the program";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than any limit allows";
#endif
  ScratchDir dir;
  WriteBytes(dir / "access.log", WideLog(50000));
  // 6,000 hosts and pages whose names take 4 KiB each: 24 MB of each to hold, beyond what a
  // limit of 56 MiB leaves the names once the program and its libraries are in.
  {
    std::string log;
    const std::string filler(4096, 'x');
    for (int i = 0; i < 6000; ++i) {
      const std::string name = std::to_string(i) + filler;
      log += "a." + name + ".b.c - - [1/Jan/2000:1] \"GET /" + name + ".html HTTP/1.0\" 200 1\n";
    }
    WriteBytes(dir / "long-names.log", log);
  }
  WriteBytes(dir / "small.log", WideLog(10));
  WriteBytes(dir / "r.html", kEarlierReport);
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    const Outcome whole = Unhindered(dir.path(), Args("access.log", "r.html", mode));
    std::vector<std::string> args = Args("access.log", "r.html", mode);
    args.insert(args.end(), {"--jobs", "16"});
    ChildOptions limited = InFolder(dir.path().string());
    limited.memoryLimit = std::uint64_t{300000} << 10;
    const ChildOutcome run = RunBatch(args, limited);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, whole.out);
    EXPECT_EQ(ReadBytes(dir / "r.html"), whole.report);
    WriteBytes(dir / "r.html", kEarlierReport);

    // The program itself fits: what fails is the names.
    limited.memoryLimit = std::uint64_t{56} << 20;
    const ChildOutcome small = RunBatch(Args("small.log", "small.html", mode), limited);
    ASSERT_EQ(small.status, 0) << small.err;
    ExpectFailure(dir.path(), Args("long-names.log", "r.html", mode), limited,
                  FileError(kLogReadFailed, "long-names.log", ENOMEM));
  }
}

// What `gzip -cn` makes of a file, for compressed logs.
std::string Gzipped(const std::string& file) {
  const ChildOutcome run = RunChild({"/bin/gzip", "-cn", file});
  if (run.status != 0) throw std::runtime_error("gzip failed: " + run.err);
  return run.out;
}

// A read error's message: the text, the name, and a reason of the decompressor's own.
void ExpectReadError(const ChildOutcome& run, const std::string& name) {
  const std::string head = kLogReadFailed + "\n" + name + "\n";
  EXPECT_TRUE(run.err.starts_with(head)) << run.err;
  EXPECT_GT(run.err.size(), head.size() + 1) << "no reason given";
  EXPECT_TRUE(run.err.ends_with("\n"));
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 3) << run.err;
}

TEST(CompressedLogFault, BrokenGzipLogIsAReadErrorAndKeepsTheReport) {
  if (access("/bin/gzip", X_OK) != 0) GTEST_SKIP() << "no /bin/gzip to make compressed logs";
  ScratchDir dir;
  WriteBytes(dir / "plain.log", WideLog(4000));
  const std::string gz = Gzipped(dir / "plain.log");
  std::string corrupt = gz;
  corrupt[gz.size() / 2] = static_cast<char>(corrupt[gz.size() / 2] ^ 0x55);
  std::string badCheck = gz;
  badCheck[gz.size() - 6] = static_cast<char>(badCheck[gz.size() - 6] ^ 0x01);  // in the CRC
  WriteBytes(dir / "good.log.gz", gz);
  WriteBytes(dir / "truncated.log.gz", gz.substr(0, gz.size() / 2));
  WriteBytes(dir / "header-only.log.gz", gz.substr(0, 10));
  WriteBytes(dir / "corrupt.log.gz", corrupt);
  WriteBytes(dir / "bad-check.log.gz", badCheck);
  WriteBytes(dir / "r.html", kEarlierReport);
  ChildOptions options;
  options.dir = dir.path().string();
  for (const std::string log :
       {"truncated.log.gz", "header-only.log.gz", "corrupt.log.gz", "bad-check.log.gz"}) {
    for (const Mode& mode : kModes) {
      SCOPED_TRACE(log + ", " + mode.name);
      const FolderSnapshot before = SnapshotOf(dir.path());
      const ChildOutcome run = RunBatch(Args(log, "r.html", mode), options);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      ExpectReadError(run, log);
      EXPECT_EQ(SnapshotOf(dir.path()), before);
    }
  }
  // A compressed log whose file fails midway gives the system's reason.
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(std::string("read fault, ") + mode.name);
    ChildOptions faulty = options;
    faulty.env = {"LD_PRELOAD=" KERNO_READ_FAULT_LIB,
                  "KERNO_READ_FAULT_FILE=" + (dir / "good.log.gz"),
                  "KERNO_READ_FAULT_AT=" + std::to_string(gz.size() / 2),
                  "ASAN_OPTIONS=verify_asan_link_order=0"};
    ExpectFailure(dir.path(), Args("good.log.gz", "r.html", mode), faulty,
                  FileError(kLogReadFailed, "good.log.gz", EIO));
  }
  // The whole file reads as the text it holds.
  const ChildOutcome run = RunBatch(Args("good.log.gz", "r.html", kModes[1]), options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out.ends_with("の間でTOTALで  4000 件のアクセスがありました。\n")) << run.out;
}

TEST(SeveralLogs, AFailingLaterLogKeepsTheReport) {
  if (access("/bin/gzip", X_OK) != 0) GTEST_SKIP() << "no /bin/gzip to make compressed logs";
  ScratchDir dir;
  WriteBytes(dir / "one.log", WideLog(100));
  WriteBytes(dir / "two.log", WideLog(100));
  const std::string gz = Gzipped(dir / "two.log");
  WriteBytes(dir / "cut.log.gz", gz.substr(0, gz.size() - 4));
  fs::create_directory(dir / "folder");
  WriteBytes(dir / "r.html", kEarlierReport);
  ChildOptions options;
  options.dir = dir.path().string();
  struct Case {
    const char* name;
    std::vector<std::string> logs;
    std::string report;
    std::string message;  // empty: a read error of `logs.back()`
  };
  const std::vector<Case> cases = {
      {"missing second log",
       {"one.log", "nope.log"},
       "r.html",
       FileError(kCannotOpenLog, "nope.log", ENOENT)},
      {"folder as third log",
       {"one.log", "two.log", "folder"},
       "r.html",
       FileError(kCannotOpenLog, "folder", EISDIR)},
      {"truncated compressed second log", {"one.log", "cut.log.gz"}, "r.html", ""},
      {"report is the second log", {"one.log", "two.log"}, "two.log", kReportIsLog},
      {"report is the first log", {"one.log", "two.log"}, "./one.log", kReportIsLog},
  };
  for (const Case& c : cases) {
    for (const Mode& mode : kModes) {
      SCOPED_TRACE(std::string(c.name) + ", " + mode.name);
      std::vector<std::string> args;
      for (const std::string& log : c.logs) args.insert(args.end(), {"--log", log});
      args.insert(args.end(), {"--report", c.report});
      args.insert(args.end(), mode.options.begin(), mode.options.end());
      if (!c.message.empty()) {
        ExpectFailure(dir.path(), args, options, c.message);
        continue;
      }
      const FolderSnapshot before = SnapshotOf(dir.path());
      const ChildOutcome run = RunBatch(args, options);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      ExpectReadError(run, c.logs.back());
      EXPECT_EQ(SnapshotOf(dir.path()), before);
    }
  }
}

// The user the permission tests run kerno-batch as: nobody when we are root, since root may
// read and write whatever the bits say, else ourselves.
struct Runner {
  std::optional<uid_t> user;
  std::optional<gid_t> group;
};

std::optional<Runner> UnprivilegedRunner() {
  if (geteuid() != 0) return Runner{};
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) return std::nullopt;
  return Runner{nobody->pw_uid, nobody->pw_gid};
}

// Options that run kerno-batch as `runner` in `dir`; false when that user cannot reach `dir`.
bool RunAs(const Runner& runner, const ScratchDir& dir, ChildOptions& options) {
  options.user = runner.user;
  options.group = runner.group;
  options.dir = dir.path().string();
  if (!runner.user) return true;
  // The built program may lie in a checkout the user cannot enter (a clone in a private home
  // or temporary folder): the user runs a copy in the scratch folder, which is open to all.
  fs::create_directory(dir / "bin");
  fs::copy_file(BatchProgram(), dir / "bin/kerno-batch");
  fs::permissions(dir / "bin/kerno-batch", fs::perms::owner_all | fs::perms::group_read |
                                               fs::perms::group_exec | fs::perms::others_read |
                                               fs::perms::others_exec);
  options.program = dir / "bin/kerno-batch";
  // The scratch folder is reachable only when every folder above it is.
  return RunChild({"/usr/bin/test", "-x", options.program}, options).status == 0;
}

#define SKIP_UNLESS_REACHABLE(reachable)                                                     \
  if (!(reachable))                                                                          \
  GTEST_SKIP() << "the user nobody cannot reach the scratch folder; set TMPDIR to a folder " \
                  "open to every user"

TEST(Permissions, FilesTheUserMayNotTouchAreRefused) {
  const std::optional<Runner> runner = UnprivilegedRunner();
  if (!runner) GTEST_SKIP() << "running as root and there is no user nobody to run as";
  ScratchDir dir;
  const std::string log = WideLog(20);
  WriteBytes(dir / "access.log", log);
  WriteBytes(dir / "secret.log", log);
  fs::permissions(dir / "secret.log", fs::perms::owner_write);
  fs::create_directory(dir / "closed");
  WriteBytes(dir / "closed/access.log", log);
  fs::permissions(dir / "closed", fs::perms::none);
  // A folder the user may read but not write, holding a report the user could write.
  fs::create_directory(dir / "fixed");
  WriteBytes(dir / "fixed/r.html", kEarlierReport);
  fs::permissions(dir / "fixed/r.html", fs::perms::all);
  fs::permissions(dir / "fixed", fs::perms::all & ~fs::perms::owner_write &
                                     ~fs::perms::group_write & ~fs::perms::others_write);
  // A report the user may not write, in a folder where anyone may make files.
  WriteBytes(dir / "kept.html", kEarlierReport);
  fs::permissions(dir / "kept.html",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  WriteBytes(dir / "r.html", kEarlierReport);
  fs::permissions(dir / "r.html", fs::perms::all);

  ChildOptions options;
  SKIP_UNLESS_REACHABLE(RunAs(*runner, dir, options));
  struct Case {
    const char* name;
    std::string log;
    std::string report;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"log without read permission", "secret.log", "r.html",
       FileError(kCannotOpenLog, "secret.log", EACCES)},
      {"log in a folder closed to the user", "closed/access.log", "r.html",
       FileError(kCannotOpenLog, "closed/access.log", EACCES)},
      {"report in a folder closed to writing", "access.log", "fixed/r.html",
       FileError(kCannotWriteReport, "fixed/r.html", EACCES)},
      {"report without write permission", "access.log", "kept.html",
       FileError(kCannotWriteReport, "kept.html", EACCES)},
      {"new report in a folder closed to writing", "access.log", "fixed/new.html",
       FileError(kCannotWriteReport, "fixed/new.html", EACCES)},
  };
  for (const Case& c : cases) {
    for (const Mode& mode : kModes) {
      SCOPED_TRACE(std::string(c.name) + ", " + mode.name);
      ExpectFailure(dir.path(), Args(c.log, c.report, mode), options, c.message);
    }
  }
  // The same user may write a report where the bits allow it: the refusals above came from
  // the bits, not from the user.
  const ChildOutcome run = RunBatch(Args("access.log", "r.html", kModes[1]), options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(ReadBytes(dir / "r.html"), kEarlierReport);
}

// In a sticky folder that anyone may write to, such as /tmp, a link that another user planted
// is not followed, for any output: a root run must not replace root's own file through it. A
// link of the run's own user there is written through, as a link anywhere else is.
TEST(Permissions, ALinkAnotherUserPlantedInAStickyFolderIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may plant a link as another user";
  ScratchDir dir;
  WriteBytes(dir / "access.log", WideLog(20));
  fs::create_directory(dir / "tmp");
  fs::permissions(dir / "tmp", fs::perms::all | fs::perms::sticky_bit);
  fs::create_directory(dir / "private");
  constexpr uid_t kNobody = 65534;
  for (const char* option : {"--report", "--json", "--save-tally"}) {
    SCOPED_TRACE(option);
    for (const uid_t owner : {kNobody, uid_t{0}}) {
      WriteBytes(dir / "private/secret", kEarlierReport);
      fs::permissions(dir / "private/secret", fs::perms::owner_read | fs::perms::owner_write);
      fs::remove(dir / "tmp/out");
      fs::create_symlink(dir / "private/secret", dir / "tmp/out");
      ASSERT_EQ(lchown((dir / "tmp/out").c_str(), owner, owner), 0);
      const std::vector<std::string> args = {"--log", "access.log", option, "tmp/out", "--all"};
      if (owner == kNobody) {
        ExpectFailure(dir.path(), args, InFolder(dir.path()),
                      FileError(kCannotWriteReport, "tmp/out", EACCES));
        continue;
      }
      const ChildOutcome run = RunBatch(args, InFolder(dir.path()));
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_NE(ReadBytes(dir / "private/secret"), kEarlierReport);
      EXPECT_TRUE(fs::is_symlink(dir / "tmp/out"));
    }
  }
}

// An output named by the standard output, or by another open descriptor, is written to it as
// it stands: after what a file opened to append (>>) holds already, into a file deleted since
// it was opened, and for a user who could not open the file that root's shell opened for it.
TEST(StandardOutput, AnOutputThereIsWrittenWhereItStands) {
  const std::optional<Runner> runner = UnprivilegedRunner();
  if (!runner) GTEST_SKIP() << "running as root and there is no user nobody to run as";
  ScratchDir dir;
  WriteBytes(dir / "access.log", WideLog(20));
  ASSERT_EQ(
      RunBatch({"--log", "access.log", "--json", "r.json", "--save-tally", "r.tally", "--all"},
               InFolder(dir.path()))
          .status,
      0);
  const std::string json = ReadBytes(dir / "r.json");
  const std::string tally = ReadBytes(dir / "r.tally");
  const std::string earlier = "the earlier day\n";
  const struct {
    const char* option;
    const char* name;
    const std::string& expected;
  } cases[] = {{"--json", "/dev/stdout", json},
               {"--json", "/dev/fd/1", json},
               {"--json", "/proc/self/fd/1", json},
               {"--save-tally", "/dev/stdout", tally}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.name);
    WriteBytes(dir / "days.jsonl", earlier);
    ChildOptions options = InFolder(dir.path());
    options.appendOutputTo = dir / "days.jsonl";
    const ChildOutcome run = RunBatch({"--log", "access.log", c.option, c.name, "--all"}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes(dir / "days.jsonl"), earlier + c.expected);
  }

  // Deleted: no file of the name that /proc gives it ("gone.json (deleted)") is made.
  WriteBytes(dir / "gone.json", "");
  const FolderSnapshot before = SnapshotOf(dir.path());
  ChildOptions deleted = InFolder(dir.path());
  deleted.appendOutputTo = dir / "gone.json";
  deleted.removeOutputFile = true;
  const ChildOutcome gone =
      RunBatch({"--log", "access.log", "--json", "/dev/stdout", "--all"}, deleted);
  EXPECT_EQ(gone.status, 0) << gone.err;
  FolderSnapshot after = SnapshotOf(dir.path());
  EXPECT_EQ(after.erase("gone.json"), 0u);
  FolderSnapshot expected = before;
  expected.erase("gone.json");
  EXPECT_EQ(after, expected);

  // Opened by root in a folder closed to the user, for a run as the user.
  fs::create_directory(dir / "private");
  WriteBytes(dir / "private/days.jsonl", earlier);
  fs::permissions(dir / "private/days.jsonl", fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(dir / "private", fs::perms::owner_all);
  ChildOptions other;
  SKIP_UNLESS_REACHABLE(RunAs(*runner, dir, other));
  other.appendOutputTo = dir / "private/days.jsonl";
  const ChildOutcome run =
      RunBatch({"--log", "access.log", "--json", "/dev/stdout", "--all"}, other);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadBytes(dir / "private/days.jsonl"), earlier + json);
}

TEST(SameFile, EverySpellingOfTheLogIsRefusedAsTheReport) {
  ScratchDir dir;
  const std::string log = WideLog(20);
  fs::create_directories(dir / "logs/sub");
  WriteBytes(dir / "logs/access.log", log);
  fs::create_directory_symlink("logs", dir / "folder-link");
  fs::create_symlink("logs/access.log", dir / "link1");
  fs::create_symlink("link1", dir / "link2");
  fs::create_symlink(dir / "logs/access.log", dir / "absolute-link");
  fs::create_hard_link(dir / "logs/access.log", dir / "hard.log");
  fs::create_symlink("hard.log", dir / "hard-link");
  const std::string full = dir / "logs/access.log";
  struct Case {
    const char* name;
    std::string runIn;  // the folder the run starts in, inside dir
    std::string log;
    std::string report;
    bool outputToLog = false;  // standard output appended to the log, as ">> log" does
  };
  const std::vector<Case> cases = {
      {"up and down again", "logs/sub", "../access.log", "../../logs/access.log"},
      {"from the folder below", "logs/sub", "../access.log", "../access.log"},
      {"through a linked folder", "", "logs/access.log", "folder-link/access.log"},
      {"doubled and dotted slashes", "", "logs/access.log", ".//logs/./access.log"},
      {"full name with ..", "", "logs/access.log", dir / "logs/sub/../access.log"},
      {"full name given for the log", "", full, "logs/access.log"},
      {"chain of two links", "", "logs/access.log", "link2"},
      {"link with a full target", "", "logs/access.log", "absolute-link"},
      {"both named through links", "", "link1", "link2"},
      {"link to a hard link", "", "logs/access.log", "hard-link"},
      {"hard link as the log", "", "hard.log", "logs/access.log"},
      {"log on standard input", "", "/dev/stdin", "logs/access.log"},
      {"log on standard input, spelled -", "", "-", "logs/access.log"},
      {"report to standard output, appended to the log", "", "logs/access.log", "/dev/stdout",
       true},
      {"both on the standard streams", "", "-", "/dev/stdout", true},
  };
  for (const Case& c : cases) {
    for (const Mode& mode : kModes) {
      SCOPED_TRACE(std::string(c.name) + ", " + mode.name);
      ChildOptions options;
      options.dir = (dir.path() / c.runIn).string();
      options.input = full;
      if (c.outputToLog) options.appendOutputTo = full;
      ExpectFailure(dir.path(), Args(c.log, c.report, mode), options, kReportIsLog);
    }
  }
}

}  // namespace
}  // namespace kerno::test
