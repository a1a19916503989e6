#include "window/report_opener.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "tests/support/qt_printers.h"

namespace kerno {
namespace {

// Stands in for xdg-open: a script that writes its process id into "self", records its
// arguments, one a line, and does what the case says.
class ReportOpenerTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString previousDir = QDir::currentPath();
  QObject window;  // where the failure is told
  int failures = 0;

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
  }
  void TearDown() override {
    EndLingeringProgram();
    QDir::setCurrent(previousDir);
  }

  // The stand-in's "browser", started by this test, ends with it.
  void EndLingeringProgram() {
    QFile pid(dir.filePath("pid"));
    if (pid.open(QIODevice::ReadOnly)) ::kill(pid.readAll().trimmed().toInt(), SIGTERM);
    pid.remove();
  }

  QString Opener(const QString& then) {
    const QString path = dir.filePath("opener");
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(("#!/bin/sh\necho $$ > '" + dir.filePath("self") +
                  "'\nprintf '%s\\n' \"$#\" \"$@\" > '" + dir.filePath("args") + "'\n" + then +
                  "\n")
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
  }

  void Open(ReportOpener& opener, const std::string& name) {
    opener.Open(name, window, [this] { ++failures; });
  }

  // Whether the opener has ended. Qt collects an ended child on this thread and tells of it
  // at once, so once the process is gone, what it told is among the posted events.
  bool Ended() {
    QFile self(dir.filePath("self"));
    if (!self.open(QIODevice::ReadOnly)) return false;
    const pid_t pid = self.readAll().trimmed().toInt();
    return pid > 0 && ::kill(pid, 0) != 0;
  }
  bool WaitForTheEnd() {
    if (!QTest::qWaitFor([&] { return Ended(); }, 30000)) return false;
    QCoreApplication::processEvents();
    return true;
  }

  QStringList Arguments() {
    QFile args(dir.filePath("args"));
    if (!args.open(QIODevice::ReadOnly)) return {"(not run)"};
    return QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts);
  }
};

TEST_F(ReportOpenerTest, JudgesByTheOpenersExitStatusWithoutWaitingForWhatItLaunched) {
  struct Case {
    const char* name;
    const char* then;
    bool opened;
  };
  const Case cases[] = {
      {"opened", "exit 0", true},
      {"missing file", "exit 2", false},
      {"no program for the type", "exit 3", false},
      {"the program failed", "exit 4", false},
      {"killed", "kill -KILL $$", false},
      {"launched in the background, then failed",
       "sleep 30 >/dev/null 2>&1 </dev/null & echo $! > pid; exit 3", false},
      {"launched in the background", "sleep 30 >/dev/null 2>&1 </dev/null & echo $! > pid; exit 0",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    failures = 0;
    XdgReportOpener opener(Opener(QString::fromUtf8(c.then)), 30000);
    Open(opener, "結果 1.html");
    if (c.opened) {
      ASSERT_TRUE(WaitForTheEnd());
      EXPECT_EQ(failures, 0);
    } else {
      EXPECT_TRUE(QTest::qWaitFor([&] { return failures > 0; }, 30000));
      EXPECT_EQ(failures, 1);
    }
    // One argument: the name as typed, resolved against the working directory.
    EXPECT_EQ(Arguments(), QStringList({"1", QDir(dir.path()).filePath("結果 1.html")}));
    EndLingeringProgram();
    QFile::remove(dir.filePath("args"));
    QFile::remove(dir.filePath("self"));
  }
}

TEST_F(ReportOpenerTest, ReturnsAtOnceAndTellsAFailureWhenTheOpenerEnds) {
  XdgReportOpener opener(Opener("sleep 3; exit 3"), 30000);
  Open(opener, "report.html");
  // Back while the opener still runs; the failure comes once it has ended.
  EXPECT_FALSE(Ended());
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return failures == 1; }, 30000));
  EXPECT_TRUE(Ended());
}

TEST_F(ReportOpenerTest, AnOpenerStillRunningAfterTheLaunchTimeHasLaunchedTheProgram) {
  XdgReportOpener opener(Opener("echo $$ > pid; sleep 1; exit 4"), 300);
  Open(opener, "report.html");
  ASSERT_TRUE(WaitForTheEnd());
  EXPECT_EQ(failures, 0);
}

TEST_F(ReportOpenerTest, AMissingOpenerFailsFromTheEventLoop) {
  XdgReportOpener opener(dir.filePath("no-such-opener"));
  Open(opener, "report.html");
  EXPECT_EQ(failures, 0) << "told before Open() returned";
  EXPECT_TRUE(QTest::qWaitFor([&] { return failures == 1; }, 30000));
}

TEST_F(ReportOpenerTest, AFailureAfterTheWindowHasGoneIsNotTold) {
  auto gone = std::make_unique<QObject>();
  XdgReportOpener opener(Opener("sleep 1; exit 3"), 30000);
  opener.Open("report.html", *gone, [this] { ++failures; });
  gone.reset();
  ASSERT_TRUE(WaitForTheEnd());
  EXPECT_EQ(failures, 0);
}

// An absolute name stays as it is; one that is no UTF-8 (CP932 テスト) travels as a file URL,
// which the opener turns back into the same bytes.
TEST_F(ReportOpenerTest, AnAbsoluteNameStaysAsItIsAndACp932OneGoesAsAFileUrl) {
  struct Case {
    const char* name;
    const char* argument;
  };
  for (const Case& c :
       {Case{"/srv/www/report.html", "/srv/www/report.html"},
        Case{"/srv/\x83\x65\x83\x58\x83\x67 #1.html", "file:///srv/%83e%83X%83g%20%231.html"}}) {
    SCOPED_TRACE(c.name);
    XdgReportOpener opener(Opener("exit 0"));
    Open(opener, c.name);
    ASSERT_TRUE(WaitForTheEnd());
    EXPECT_EQ(Arguments(), QStringList({"1", c.argument}));
    QFile::remove(dir.filePath("self"));
  }
}

}  // namespace
}  // namespace kerno
