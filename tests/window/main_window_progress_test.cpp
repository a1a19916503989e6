// Long work through the window: the progress dialog after half a second, the stop that leaves
// everything as it was, and a window that takes no input meanwhile. The engine stand-in holds
// each call until the test lets it go, so nothing here depends on how fast the machine is.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpontaneKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>

#include "engine/entry_points.h"
#include "tests/support/window_fixture.h"
#include "window/progress_dialog.h"

namespace kerno {
namespace {

using test::HeldEngine;

const char kLog[] =
    "a.b.example.com - - [16/Jun/2000:10:00:00 +0900] \"GET /index.html HTTP/1.0\" 200 100\n"
    "c.d.example.com - - [17/Jun/2000:10:00:00 +0900] \"GET /a.html HTTP/1.0\" 200 100\n"
    "a.b.example.com - - [18/Jun/2000:10:00:00 +0900] \"GET / HTTP/1.0\" 200 100\n";

const char kEarlierReport[] = "<HTML>the earlier report</HTML>\r\n";

// Counts the progress dialogs that showed, however briefly.
class DialogShowCounter : public QObject {
 public:
  DialogShowCounter() { QCoreApplication::instance()->installEventFilter(this); }
  ~DialogShowCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
  int shown = 0;

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (event->type() == QEvent::Show && qobject_cast<ProgressDialog*>(receiver) != nullptr)
      ++shown;
    return false;
  }
};

class MainWindowProgressTest : public test::WindowFixture {
 protected:
  HeldEngine held;

  MainWindowProgressTest() { engine = &held; }

  void SetUp() override {
    Write(QStringLiteral("access.log"), std::string_view(kLog, sizeof kLog - 1));
    ASSERT_NO_FATAL_FAILURE(ShowActive());
    Text("Text3")->setText(QStringLiteral("access.log"));
    Text("Text4")->setText(QStringLiteral("window.html"));
    Combo1()->setEditText(QStringLiteral("/index.html"));
  }
  void TearDown() override { held.Release(); }

  QLineEdit* Text(const char* name) { return Find<QLineEdit>(name); }
  QComboBox* Combo1() { return Find<QComboBox>("Combo1"); }
  QCheckBox* Check1() { return Find<QCheckBox>("Check1"); }
  QRadioButton* Option(const char* name) { return Find<QRadioButton>(name); }
  ProgressDialog* Dialog() { return Window().findChild<ProgressDialog*>(); }
  bool DialogShown() { return Dialog() != nullptr && Dialog()->isVisible(); }

  // Clicks `button` and, while its work runs, calls `during` every few milliseconds. Returns
  // once the click's handler has returned.
  void ClickWhileWatching(const char* button, const std::function<void()>& during) {
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, during);
    watch.start();
    Click(button);
  }
};

TEST_F(MainWindowProgressTest, WorkThatEndsSoonShowsNoDialog) {
  // The first run of a process loads the collation's data, which a sanitizer build on a loaded
  // machine can take longer over than the dialog waits: a run beforehand makes the clicks' work
  // as short as the test means it to be.
  RunInputs warm;
  warm.setup = {{LogSource::Log("access.log")}, {.report = "warm.html"}};
  warm.analysis = Analysis::AllContents;
  RunAnalysis(warm);
  DialogShowCounter counter;
  Click("Command1");
  Click("Command3");

  EXPECT_EQ(counter.shown, 0);
  EXPECT_EQ(Dialog(), nullptr);
  EXPECT_EQ(held.runs, 1);
  EXPECT_EQ(held.catalogues, 1);
  ASSERT_EQ(timeline.events.size(), 2);
  EXPECT_TRUE(timeline.events[0].startsWith("message: "));
  EXPECT_EQ(timeline.events[1], "open: window.html");
  EXPECT_GT(Combo1()->count(), 0);
}

struct StopCase {
  const char* name;
  const char* button;
  bool earlierReport;
  std::uint64_t read, total;  // what the held engine reports
  int barValue, barMaximum;   // what the bar then shows; 0 of 0 is the busy bar
  const char* amount;         // what the dialog says of it
  const char* timeLeft;
  bool byEscape;  // stopped by the Escape key, else by the button
};

TEST_F(MainWindowProgressTest, LongWorkShowsItsProgressAndAStopLeavesEverythingAsItWas) {
  const StopCase cases[] = {
      {"a run over an earlier report", "Command1", true, 1, 4, 250, 1000,
       "4 バイト 中 1 バイト を読み込みました（25%）", "残り時間を見積もっています…", false},
      {"a catalogue of a log of unknown size, no report before", "Command3", false, 5, 0, 0, 0,
       "5 バイト を読み込みました", "", false},
      {"a run stopped by Escape", "Command1", true, 3 << 20, 3 << 20, 1000, 1000,
       "3.00 MB 中 3.00 MB を読み込みました（100%）", "残り時間を見積もっています…", true},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    timeline.events.clear();
    QFile::remove(QStringLiteral("window.html"));
    if (c.earlierReport) Write(QStringLiteral("window.html"), kEarlierReport);
    const std::string reportBefore = Bytes(QStringLiteral("window.html"));
    Combo1()->clear();
    Combo1()->addItem(QStringLiteral("/earlier.html"), QByteArray("/earlier.html"));
    Combo1()->addItem(QStringLiteral("/index.html"), QByteArray("/index.html"));
    Combo1()->setCurrentIndex(1);
    const int startedBefore = held.runs + held.catalogues;
    held.heldRead = c.read;
    held.heldTotal = c.total;
    held.Hold();

    // The clicks below do reach the window when nothing is working.
    ClickOnScreen("Option1");
    ASSERT_TRUE(Option("Option1")->isChecked());
    ClickOnScreen("Option2");
    ASSERT_TRUE(Option("Option2")->isChecked());

    QElapsedTimer clock;
    qint64 shownAfter = -1;
    bool clickedBefore = false;
    int barValue = -1, barMaximum = -1;
    QString amount, timeLeft;
    clock.start();
    ClickWhileWatching(c.button, [&] {
      if (!DialogShown()) {
        if (clickedBefore) return;
        // Before the dialog: the window takes no input.
        clickedBefore = true;
        EXPECT_NE(QApplication::overrideCursor(), nullptr);
        for (const char* other : {"Command1", "Command3", "Check1", "Option1"})
          ClickOnScreen(other);
        QTest::keyClick(Window().windowHandle(), Qt::Key_Space);
        return;
      }
      if (shownAfter >= 0) return;
      shownAfter = clock.elapsed();
      ProgressDialog& shown = *Dialog();
      EXPECT_EQ(shown.windowTitle(), "KERNO");
      // It takes the keyboard, its stop button with the focus.
      EXPECT_TRUE(QTest::qWaitForWindowActive(&shown));
      EXPECT_TRUE(
          QTest::qWaitFor([&] { return shown.findChild<QPushButton*>("StopButton")->hasFocus(); }));
      barValue = shown.findChild<QProgressBar*>()->value();
      barMaximum = shown.findChild<QProgressBar*>()->maximum();
      amount = shown.findChild<QLabel*>("AmountText")->text();
      timeLeft = shown.findChild<QLabel*>("TimeLeftText")->text();
      EXPECT_EQ(shown.font(), Window().font());
      // With the dialog up, the window behind it still takes nothing.
      for (const char* other : {"Command1", "Command3", "Check1", "Option3"}) ClickOnScreen(other);
      auto* stop = shown.findChild<QPushButton*>("StopButton");
      EXPECT_EQ(stop->text(), "中止");
      if (c.byEscape)
        QTest::keyClick(&shown, Qt::Key_Escape);
      else
        QTest::mouseClick(stop, Qt::LeftButton);
    });

    EXPECT_TRUE(clickedBefore);
    EXPECT_GE(shownAfter, 490) << "the dialog waits about half a second";
    EXPECT_EQ(barValue, c.barValue);
    EXPECT_EQ(barMaximum, c.barMaximum);
    EXPECT_EQ(amount, QString::fromUtf8(c.amount));
    EXPECT_EQ(timeLeft, QString::fromUtf8(c.timeLeft));
    // A stop shows nothing, opens nothing and leaves the report and the window as they were.
    EXPECT_TRUE(timeline.events.isEmpty()) << timeline.events.join('\n').toStdString();
    EXPECT_EQ(Bytes(QStringLiteral("window.html")), reportBefore);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
              QStringList(c.earlierReport ? QStringList{"access.log", "window.html"}
                                          : QStringList{"access.log"}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Dialog(), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The window keeps its focus on the button that started the work: the desktop hands the
    // window back its activation with it when the dialog goes.
    EXPECT_EQ(Window().focusWidget(), Find(c.button));
    ASSERT_EQ(Combo1()->count(), 2);
    EXPECT_EQ(Combo1()->itemText(0), "/earlier.html");
    EXPECT_EQ(Combo1()->currentText(), "/index.html");
    EXPECT_FALSE(Check1()->isChecked());
    EXPECT_TRUE(Option("Option2")->isChecked());
    EXPECT_FALSE(Option("Option1")->isChecked());
    EXPECT_FALSE(Option("Option3")->isChecked());
    EXPECT_EQ(held.runs + held.catalogues, startedBefore + 1) << "nothing else started";
    held.Release();
  }
}

TEST_F(MainWindowProgressTest, LongWorkLetGoEndsAsUsualOnceTheDialogHasGone) {
  RunInputs direct;
  direct.setup = {{LogSource::Log("access.log")}, {.report = "direct.html"}};
  direct.target = TypedSearchTerm("/index.html");
  const RunResult expected = RunAnalysis(direct);
  bool dialogAtMessage = true;
  bool inputBlockedAtMessage = true;
  messages.onShow = [&] {
    dialogAtMessage = Dialog() != nullptr;
    // The window no longer holds back input (the box itself is modal).
    const bool before = Option("Option1")->isChecked();
    ClickOnScreen("Option1");
    inputBlockedAtMessage = Option("Option1")->isChecked() == before;
  };
  held.Hold();

  bool released = false;
  ClickWhileWatching("Command1", [&] {
    if (DialogShown() && !released) {
      released = true;
      held.Release();
    }
  });

  EXPECT_TRUE(released);
  EXPECT_FALSE(dialogAtMessage);
  EXPECT_FALSE(inputBlockedAtMessage);
  EXPECT_EQ(timeline.events, QStringList({"message: " + QString::fromStdString(expected.summary),
                                          QStringLiteral("open: window.html")}));
  EXPECT_FALSE(timeline.waitCursorSeen);
  EXPECT_EQ(Bytes(QStringLiteral("window.html")), Bytes(QStringLiteral("direct.html")));
}

TEST_F(MainWindowProgressTest, ALongCatalogueLetGoFillsTheChoices) {
  const RunSetup direct = {{LogSource::Log("access.log")}, {.report = "direct.html"}};
  const CatalogueResult expected = RunCatalogue(direct);
  held.Hold();

  bool released = false;
  ClickWhileWatching("Command3", [&] {
    if (DialogShown() && !released) {
      released = true;
      held.Release();
    }
  });

  EXPECT_TRUE(released);
  EXPECT_TRUE(timeline.events.isEmpty());
  ASSERT_EQ(Combo1()->count(), static_cast<int>(expected.names.size()));
  for (int i = 0; i < Combo1()->count(); ++i)
    EXPECT_EQ(Combo1()->itemData(i).toByteArray().toStdString(), expected.names[i]);
  EXPECT_EQ(Bytes(QStringLiteral("window.html")), Bytes(QStringLiteral("direct.html")));
}

// The window system's close box: a spontaneous close of the window's own window, which Qt
// would hold back from a window under a modal dialog.
class MainWindowCloseTest : public MainWindowProgressTest,
                            public ::testing::WithParamInterface<bool> {};

TEST_P(MainWindowCloseTest, TheCloseBoxStopsTheWorkLeavesTheReportAndClosesTheWindow) {
  const bool withDialog = GetParam();
  Write(QStringLiteral("window.html"), kEarlierReport);
  held.Hold();
  bool closed = false;
  ClickWhileWatching("Command1", [&] {
    if (closed || DialogShown() != withDialog) return;
    closed = true;
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    QCloseEvent close;
    QSpontaneKeyEvent::setSpontaneous(&close);
    QApplication::sendEvent(Window().windowHandle(), &close);
  });
  EXPECT_TRUE(closed);
  EXPECT_TRUE(timeline.events.isEmpty()) << timeline.events.join('\n').toStdString();
  EXPECT_EQ(Bytes(QStringLiteral("window.html")), kEarlierReport);
  EXPECT_EQ(Dialog(), nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Window().isVisible(); }));
}

INSTANTIATE_TEST_SUITE_P(BeforeAndWithTheDialog, MainWindowCloseTest, ::testing::Bool());

}  // namespace
}  // namespace kerno
