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
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>

#include "engine/entry_points.h"
#include "form1.h"
#include "progress_dialog.h"
#include "stand_ins.h"

namespace kerno {
namespace {

using testing::HeldEngine;
using testing::RecordingMessageBoxes;
using testing::RecordingOpener;
using testing::ScriptedFileDialog;
using testing::Timeline;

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

class Form1ProgressTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString previousDir = QDir::currentPath();
  Timeline timeline;
  RecordingMessageBoxes messages{timeline};
  ScriptedFileDialog dialog;
  RecordingOpener opener{timeline};
  HeldEngine engine;
  Form1 form{messages, dialog, opener, engine};

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    QFile log(QStringLiteral("access.log"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write(kLog, sizeof kLog - 1);
    log.close();
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    Text("Text3")->setText(QStringLiteral("access.log"));
    Text("Text4")->setText(QStringLiteral("window.html"));
    Combo1()->setEditText(QStringLiteral("/index.html"));
  }
  void TearDown() override {
    engine.Release();
    QDir::setCurrent(previousDir);
  }

  QLineEdit* Text(const char* name) { return form.findChild<QLineEdit*>(name); }
  QComboBox* Combo1() { return form.findChild<QComboBox*>("Combo1"); }
  QCheckBox* Check1() { return form.findChild<QCheckBox*>("Check1"); }
  QRadioButton* Option(const char* name) { return form.findChild<QRadioButton*>(name); }
  ProgressDialog* Dialog() { return form.findChild<ProgressDialog*>(); }
  bool DialogShown() { return Dialog() != nullptr && Dialog()->isVisible(); }

  // A click as the user makes it: through the window system, which holds it back from a
  // window that a modal dialog blocks.
  void ClickOnScreen(const char* name) {
    auto* control = form.findChild<QWidget*>(name);
    ASSERT_NE(control, nullptr) << name;
    QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {},
                      control->mapTo(&form, control->rect().center()));
  }

  // Clicks `button` and, while its work runs, calls `during` every few milliseconds. Returns
  // once the click's handler has returned.
  void ClickWhileWatching(const char* button, const std::function<void()>& during) {
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, during);
    watch.start();
    QTest::mouseClick(form.findChild<QWidget*>(button), Qt::LeftButton);
  }

  static std::string Bytes(const QString& name) {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) return "(missing)";
    return file.readAll().toStdString();
  }
  static void Write(const QString& name, const char* bytes) {
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
};

TEST_F(Form1ProgressTest, WorkThatEndsSoonShowsNoDialog) {
  DialogShowCounter counter;
  QTest::mouseClick(form.findChild<QWidget*>("Command1"), Qt::LeftButton);
  QTest::mouseClick(form.findChild<QWidget*>("Command3"), Qt::LeftButton);

  EXPECT_EQ(counter.shown, 0);
  EXPECT_EQ(Dialog(), nullptr);
  EXPECT_EQ(engine.runs, 1);
  EXPECT_EQ(engine.catalogues, 1);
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
  bool byEscape;              // stopped by the Escape key, else by the button
};

TEST_F(Form1ProgressTest, LongWorkShowsItsProgressAndAStopLeavesEverythingAsItWas) {
  const StopCase cases[] = {
      {"a run over an earlier report", "Command1", true, 1, 4, 250, 1000, false},
      {"a catalogue of a log of unknown size, no report before", "Command3", false, 0, 0, 0, 0,
       false},
      {"a run stopped by Escape", "Command1", true, 3, 3, 1000, 1000, true},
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
    const int startedBefore = engine.runs + engine.catalogues;
    engine.heldRead = c.read;
    engine.heldTotal = c.total;
    engine.Hold();

    // The clicks below do reach the window when nothing is working.
    ClickOnScreen("Option1");
    ASSERT_TRUE(Option("Option1")->isChecked());
    ClickOnScreen("Option2");
    ASSERT_TRUE(Option("Option2")->isChecked());

    QElapsedTimer clock;
    qint64 shownAfter = -1;
    bool clickedBefore = false;
    int barValue = -1, barMaximum = -1;
    clock.start();
    ClickWhileWatching(c.button, [&] {
      if (!DialogShown()) {
        if (clickedBefore) return;
        // Before the dialog: the window takes no input.
        clickedBefore = true;
        EXPECT_NE(QApplication::overrideCursor(), nullptr);
        for (const char* other : {"Command1", "Command3", "Check1", "Option1"})
          ClickOnScreen(other);
        QTest::keyClick(form.windowHandle(), Qt::Key_Space);
        return;
      }
      if (shownAfter >= 0) return;
      shownAfter = clock.elapsed();
      ProgressDialog& shown = *Dialog();
      EXPECT_EQ(shown.windowTitle(), "KERNO");
      EXPECT_EQ(shown.windowModality(), Qt::WindowModal);
      EXPECT_EQ(QApplication::activeModalWidget(), &shown);
      barValue = shown.findChild<QProgressBar*>()->value();
      barMaximum = shown.findChild<QProgressBar*>()->maximum();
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
    EXPECT_EQ(form.focusWidget(), form.findChild<QWidget*>(c.button));
    ASSERT_EQ(Combo1()->count(), 2);
    EXPECT_EQ(Combo1()->itemText(0), "/earlier.html");
    EXPECT_EQ(Combo1()->currentText(), "/index.html");
    EXPECT_FALSE(Check1()->isChecked());
    EXPECT_TRUE(Option("Option2")->isChecked());
    EXPECT_FALSE(Option("Option1")->isChecked());
    EXPECT_FALSE(Option("Option3")->isChecked());
    EXPECT_EQ(engine.runs + engine.catalogues, startedBefore + 1) << "nothing else started";
    engine.Release();
  }
}

TEST_F(Form1ProgressTest, LongWorkLetGoEndsAsUsualOnceTheDialogHasGone) {
  RunInputs direct;
  direct.logName = "access.log";
  direct.reportName = "direct.html";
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
  engine.Hold();

  bool released = false;
  ClickWhileWatching("Command1", [&] {
    if (DialogShown() && !released) {
      released = true;
      engine.Release();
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

TEST_F(Form1ProgressTest, ALongCatalogueLetGoFillsTheChoices) {
  CatalogueInputs direct;
  direct.logName = "access.log";
  direct.reportName = "direct.html";
  const CatalogueResult expected = RunCatalogue(direct);
  engine.Hold();

  bool released = false;
  ClickWhileWatching("Command3", [&] {
    if (DialogShown() && !released) {
      released = true;
      engine.Release();
    }
  });

  EXPECT_TRUE(released);
  EXPECT_TRUE(timeline.events.isEmpty());
  ASSERT_EQ(Combo1()->count(), static_cast<int>(expected.names.size()));
  for (int i = 0; i < Combo1()->count(); ++i)
    EXPECT_EQ(Combo1()->itemData(i).toByteArray().toStdString(), expected.names[i]);
  EXPECT_EQ(Bytes(QStringLiteral("window.html")), Bytes(QStringLiteral("direct.html")));
}

}  // namespace
}  // namespace kerno
