#include "base/files/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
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
  // goes with the temporary file when there is none.
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "completed only");
    AtomicFile report(path);
    report.WriteLine("new");
    report.Complete();
    EXPECT_EQ(Read(path), "earlier\r\n");
    EXPECT_EQ(Entries().size(), 2u);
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
