#include "report_opener.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "qt_printers.h"

namespace kerno {
namespace {

// Stands in for xdg-open: a script that records its arguments, one a line, and then does
// what the case says.
class ReportOpenerTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString previousDir = QDir::currentPath();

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
    script.write(
        ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + dir.filePath("args") + "'\n" + then + "\n")
            .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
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
      {"launched in the background, then failed",
       "sleep 30 >/dev/null 2>&1 </dev/null & echo $! > pid; exit 3", false},
      {"launched in the background", "sleep 30 >/dev/null 2>&1 </dev/null & echo $! > pid; exit 0",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XdgReportOpener opener(Opener(QString::fromUtf8(c.then)));
    EXPECT_EQ(opener.Open(QStringLiteral("結果 1.html")), c.opened);
    // One argument: the name as typed, resolved against the working directory.
    EXPECT_EQ(Arguments(), QStringList({"1", QDir(dir.path()).filePath("結果 1.html")}));
    EndLingeringProgram();
    QFile::remove(dir.filePath("args"));
  }
}

TEST_F(ReportOpenerTest, AnOpenerThatKeepsRunningHasLaunchedTheProgram) {
  XdgReportOpener opener(Opener("echo $$ > pid; exec sleep 30 >/dev/null 2>&1"), 300);
  EXPECT_TRUE(opener.Open(QStringLiteral("report.html")));
  QFile pidFile(dir.filePath("pid"));
  qint64 pid = 0;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    if (pidFile.open(QIODevice::ReadOnly)) pid = pidFile.readAll().trimmed().toLongLong();
    pidFile.close();
    return pid > 0;
  }));

  // Once the opener ends, the opener's process object goes too (it is nobody's child).
  ::kill(static_cast<pid_t>(pid), SIGTERM);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ReportOpenerTest, AMissingOpenerFails) {
  XdgReportOpener opener(dir.filePath("no-such-opener"));
  EXPECT_FALSE(opener.Open(QStringLiteral("report.html")));
}

TEST_F(ReportOpenerTest, AnAbsoluteNameStaysAsItIs) {
  XdgReportOpener opener(Opener("exit 0"));
  EXPECT_TRUE(opener.Open(QStringLiteral("/srv/www/report.html")));
  EXPECT_EQ(Arguments(), QStringList({"1", "/srv/www/report.html"}));
}

}  // namespace
}  // namespace kerno
