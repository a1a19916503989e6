#include "base/files/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace kerno {
namespace {

namespace fs = std::filesystem;

class ReportFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(testing::TempDir()) / "kerno-report-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static mode_t ModeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
  }

  // The names in the folder, so that a test can tell that no temporary file was left.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

int ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::system_error& e) {
    return e.code().value();
  }
  return 0;
}

TEST_F(ReportFileTest, WritesEveryLineWithCrLf) {
  const std::string path = PathOf("report.html");
  // Enough lines that the buffer is written out several times before the end.
  std::string expected;
  {
    AtomicFile report(path);
    for (int i = 0; i < 20000; ++i) {
      const std::string line = "line " + std::to_string(i) + " \x81\x60";
      report.WriteLine(line);
      expected += line + "\r\n";
    }
    report.WriteLine("");
    expected += "\r\n";
    report.Commit();
  }
  EXPECT_EQ(Read(path), expected);
  EXPECT_EQ(Entries(), std::vector<std::string>{"report.html"});
}

TEST_F(ReportFileTest, EarlierFileStaysUntilCommitAndWithoutIt) {
  const std::string path = PathOf("report.html");
  Write(path, "earlier\r\n");
  {
    AtomicFile report(path);
    for (int i = 0; i < 10000; ++i) report.WriteLine("a line long enough to be flushed early");
    EXPECT_EQ(Read(path), "earlier\r\n");
  }
  EXPECT_EQ(Read(path), "earlier\r\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"report.html"});
  // A completed file is whole beside the earlier one, which stays until the commit, and which
  // goes with the temporary file when there is none. The temporary file has no name until the
  // commit, where the file system allows it.
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "completed only");
    AtomicFile report(path);
    report.WriteLine("new");
    report.Complete();
    EXPECT_EQ(Read(path), "earlier\r\n");
    EXPECT_EQ(Entries(), std::vector<std::string>{"report.html"});
    if (commit) report.Commit();
    report.ReleaseReplaced();
    EXPECT_EQ(Read(path), commit ? "new\r\n" : "earlier\r\n");
  }
  EXPECT_EQ(Entries(), std::vector<std::string>{"report.html"});
}

TEST_F(ReportFileTest, RefusedNamesLeaveEverythingAsItWas) {
  Write(PathOf("keep"), "earlier");
  fs::create_directory(PathOf("folder"));
  fs::create_symlink("folder", PathOf("link-to-folder"));
  fs::create_symlink("loop-b", PathOf("loop-a"));
  fs::create_symlink("loop-a", PathOf("loop-b"));
  const struct {
    std::string name;
    int error;
  } cases[] = {
      {"", EINVAL},
      {"   ", EINVAL},
      {PathOf("missing/report.html"), ENOENT},
      {PathOf("folder"), EISDIR},
      {PathOf("folder/"), EISDIR},
      {PathOf("new-folder/"), EISDIR},
      {PathOf("link-to-folder"), EISDIR},
      {PathOf("keep/report.html"), ENOTDIR},
      {PathOf("loop-a"), ELOOP},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf([&] { AtomicFile report(c.name); }), c.error) << c.name;
  }
  EXPECT_EQ(Read(PathOf("keep")), "earlier");
  EXPECT_TRUE(fs::is_empty(PathOf("folder")));
  EXPECT_EQ(Entries(),
            (std::vector<std::string>{"folder", "keep", "link-to-folder", "loop-a", "loop-b"}));
}

TEST_F(ReportFileTest, FailedWriteKeepsTheEarlierFile) {
  const std::string path = PathOf("report.html");
  Write(path, "earlier\r\n");
  // The file size limit applies to the child alone; ignoring SIGXFSZ turns the limit into
  // the EFBIG that a write then reports.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100 * 1024, 100 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    const int error = ErrorOf([&] {
      AtomicFile report(path);
      for (int i = 0; i < 100000; ++i) report.WriteLine("0123456789");
      report.Commit();
    });
    _exit(error == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Read(path), "earlier\r\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"report.html"});
}

TEST_F(ReportFileTest, WritesThroughSymbolicLinks) {
  fs::create_directory(PathOf("real"));
  fs::create_directory(PathOf("links"));
  Write(PathOf("real/report.html"), "earlier");
  // A chain of relative links, each relative to the folder that holds it.
  fs::create_symlink("../real/report.html", PathOf("links/second"));
  fs::create_symlink("links/second", PathOf("first"));
  {
    AtomicFile report(PathOf("first"));
    report.WriteLine("new");
    report.Commit();
  }
  EXPECT_TRUE(fs::is_symlink(PathOf("first")));
  EXPECT_TRUE(fs::is_symlink(PathOf("links/second")));
  EXPECT_EQ(Read(PathOf("real/report.html")), "new\r\n");
  EXPECT_EQ(fs::directory_iterator(PathOf("real"))->path().filename(), "report.html");
}

TEST_F(ReportFileTest, DanglingLinkCreatesItsTarget) {
  fs::create_symlink("made.html", PathOf("link"));
  {
    AtomicFile report(PathOf("link"));
    report.WriteLine("x");
    report.Commit();
  }
  EXPECT_TRUE(fs::is_symlink(PathOf("link")));
  EXPECT_EQ(Read(PathOf("made.html")), "x\r\n");
}

TEST_F(ReportFileTest, KeepsTheModeOfAnExistingFile) {
  const std::string path = PathOf("report.html");
  Write(path, "earlier");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  {
    AtomicFile report(path);
    report.WriteLine("new");
    report.Commit();
  }
  EXPECT_EQ(ModeOf(path), 0640u);
  EXPECT_EQ(Read(path), "new\r\n");
}

// Root's run must not take a user's report away from the user: it keeps its owner and group.
TEST_F(ReportFileTest, KeepsTheOwnerOfAnExistingFileWhereItMay) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  const std::string path = PathOf("report.html");
  Write(path, "earlier");
  constexpr uid_t kUser = 65534;  // nobody, whether or not the system names it
  constexpr gid_t kGroup = 65533;
  ASSERT_EQ(chown(path.c_str(), kUser, kGroup), 0);
  ASSERT_EQ(chmod(path.c_str(), 02640), 0);
  {
    AtomicFile report(path);
    report.WriteLine("new");
    report.Commit();
  }
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, kUser);
  EXPECT_EQ(status.st_gid, kGroup);
  EXPECT_EQ(status.st_mode & 07777, 02640u) << "the mode is set after the owner";
  EXPECT_EQ(Read(path), "new\r\n");
}

TEST_F(ReportFileTest, NewFileTakesTheUmask) {
  const std::string path = PathOf("report.html");
  const mode_t earlier = umask(027);
  {
    AtomicFile report(path);
    report.Commit();
  }
  umask(earlier);
  EXPECT_EQ(ModeOf(path), 0640u);
  EXPECT_EQ(Read(path), "");
}

}  // namespace
}  // namespace kerno

namespace kerno {
namespace {

// A pipe or a device is written to in place: renaming a file over it would replace the node.
TEST_F(ReportFileTest, DevicesAndPipesAreWrittenInPlace) {
  {
    AtomicFile report("/dev/null");
    report.WriteLine("<HTML>");
    report.Commit();
  }
  struct stat status {};
  ASSERT_EQ(stat("/dev/null", &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));

  const std::string fifo = PathOf("report.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = Read(fifo); });
  {
    AtomicFile report(fifo);
    report.WriteLine("<HTML>");
    report.Commit();
  }
  reader.join();
  EXPECT_EQ(received, "<HTML>\r\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"report.fifo"});
}

}  // namespace
}  // namespace kerno

namespace kerno {
namespace {

// An output that names an open descriptor is written to that descriptor: where it stands in its
// file and appending where it was opened to append, even when its file is deleted, and never
// through a name that its link text makes up.
TEST_F(ReportFileTest, OpenDescriptorsAreWrittenWhereTheyStand) {
  const std::string days = PathOf("days.jsonl");
  Write(days, "earlier\n");
  const int appending = open(days.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(appending, 0);
  for (const std::string spelling : {"/dev/fd/", "/proc/self/fd/", "/proc/self/../self/fd/"}) {
    AtomicFile out(spelling + std::to_string(appending));
    out.WriteLine(spelling);
    out.Commit();
  }
  EXPECT_EQ(Read(days), "earlier\n/dev/fd/\r\n/proc/self/fd/\r\n/proc/self/../self/fd/\r\n");
  EXPECT_NE(fcntl(appending, F_GETFL) & O_APPEND, 0);
  close(appending);

  const int gone = open(PathOf("gone.json").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(gone, 0);
  ASSERT_EQ(unlink(PathOf("gone.json").c_str()), 0);
  {
    AtomicFile out("/proc/self/fd/" + std::to_string(gone));
    out.WriteLine("{}");
    out.Commit();
  }
  char bytes[16] = {};
  EXPECT_EQ(pread(gone, bytes, sizeof bytes, 0), 4);
  EXPECT_EQ(std::string(bytes), "{}\r\n");
  close(gone);
  EXPECT_EQ(Entries(), std::vector<std::string>{"days.jsonl"});

  // A descriptor that cannot be written, or is not open, is refused before anything is written.
  const int readOnly = open(days.c_str(), O_RDONLY | O_CLOEXEC);
  const int closed = dup(readOnly);
  close(closed);
  for (const int fd : {readOnly, closed}) {
    EXPECT_EQ(ErrorOf([&] { AtomicFile out("/dev/fd/" + std::to_string(fd)); }), EBADF) << fd;
  }
  EXPECT_EQ(ErrorOf([&] { AtomicFile out("/dev/fd/" + std::to_string(readOnly) + "/x"); }),
            ENOTDIR);
  close(readOnly);
}

// A pipe that its opener left blocking keeps blocking for the others who share it, and a reader
// that does not read keeps no write from hearing the stop: the check says stop once the pipe
// is full. In a child, so that a write that never returns fails the test at a generous limit.
TEST_F(ReportFileTest, ABlockingPipeThatIsNotReadStillHearsTheStop) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(120);
    const int capacity = fcntl(fds[1], F_GETPIPE_SZ);
    bool stopped = false;
    try {
      AtomicFile out("/dev/fd/" + std::to_string(fds[1]), [&] {
        int held = 0;
        if (ioctl(fds[0], FIONREAD, &held) == 0 && held >= capacity) throw std::runtime_error("");
      });
      const std::string line(1000, 'x');
      for (int i = 0; i < 10000; ++i) out.WriteLine(line);
    } catch (const std::runtime_error&) {
      stopped = true;
    }
    _exit(stopped && (fcntl(fds[1], F_GETFL) & O_NONBLOCK) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(fds[0]);
  close(fds[1]);
}

// The hidden temporaries of runs that are gone are removed by the next output in their folder;
// one whose run still holds it locked, and every other name, stay.
TEST_F(ReportFileTest, LeftoversOfGoneRunsAreRemovedAndLiveOnesKept) {
  Write(PathOf(".kerno-Gone01"), "a killed run's report");
  Write(PathOf(".kerno-Alive1"), "a running run's report");
  const int alive = open(PathOf(".kerno-Alive1").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(alive, LOCK_EX), 0);
  for (const char* other :
       {".kerno-line-Abc123", ".kerno-Seven12", "kerno-Abc123", ".kerno-Ab_123"})
    Write(PathOf(other), "not a temporary");
  fs::create_directory(PathOf(".kerno-Folder"));
  {
    AtomicFile report(PathOf("report.html"));
    report.Commit();
  }
  close(alive);
  EXPECT_EQ(Entries(), (std::vector<std::string>{".kerno-Ab_123", ".kerno-Alive1", ".kerno-Folder",
                                                 ".kerno-Seven12", ".kerno-line-Abc123",
                                                 "kerno-Abc123", "report.html"}));
}

// In a sticky folder that anyone may write to, a link is followed only when it belongs to the
// follower or to the folder's owner; elsewhere, and for them, a link is written through as
// always. The links here belong to nobody and the follower is root.
TEST_F(ReportFileTest, LinksInStickyFoldersAreFollowedOnlyFromTheirOwners) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may plant a link as another user";
  constexpr uid_t kNobody = 65534;
  const auto folder = [&](const std::string& name, mode_t mode, uid_t owner) {
    fs::create_directory(PathOf(name));
    ASSERT_EQ(chown(PathOf(name).c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(PathOf(name).c_str(), mode), 0);
  };
  folder("tmp", 01777, 0);            // as /tmp
  folder("nobodys", 01777, kNobody);  // a sticky folder of nobody's own
  folder("open", 0777, 0);            // anyone may write, but not sticky
  folder("group", 01770, 0);          // sticky, but not for everyone
  fs::create_directory(PathOf("private"));
  fs::create_directory(PathOf("private"));
  const std::string secret = PathOf("private/secret");
  const struct {
    const char* link;
    const char* target;
    uid_t owner;
    const char* output;
    int error;  // 0: written through to the target
  } cases[] = {
      {"tmp/secret", "private/secret", kNobody, "tmp/secret", EACCES},
      {"tmp/folder", "private", kNobody, "tmp/folder/secret", EACCES},  // a folder on the way
      {"tmp/new", "private/new", kNobody, "tmp/new", EACCES},           // would make the file
      {"tmp/roots", "private/secret", 0, "tmp/roots", 0},
      {"nobodys/secret", "private/secret", kNobody, "nobodys/secret", 0},
      {"open/secret", "private/secret", kNobody, "open/secret", 0},
      {"group/secret", "private/secret", kNobody, "group/secret", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    Write(secret, "root's only");
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    fs::create_symlink(PathOf(c.target), PathOf(c.link));
    ASSERT_EQ(lchown(PathOf(c.link).c_str(), c.owner, c.owner), 0);
    EXPECT_EQ(ErrorOf([&] {
                AtomicFile report(PathOf(c.output));
                report.WriteLine("report");
                report.Commit();
              }),
              c.error);
    EXPECT_EQ(Read(secret), c.error != 0 ? "root's only" : "report\r\n");
    EXPECT_FALSE(fs::exists(PathOf("private/new")));
    EXPECT_TRUE(fs::is_symlink(PathOf(c.link)));
  }
}

}  // namespace
}  // namespace kerno
