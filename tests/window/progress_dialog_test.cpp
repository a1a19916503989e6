/*
 * Feeds the progress dialog made-up readings of bytes and time and checks the texts, the bar and
 * the stop button. Time is passed in as an argument, so whole seconds of reading are played
 * through at once, without waiting. What takes a copy of all that is shown, which lets a test
 * compare the dialog before and after an event.
 */
#include "window/progress_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QTest>

#include "tests/support/qt_printers.h"

namespace kerno {
namespace {

using std::chrono::milliseconds;

struct Shown {
  QString amount, timeLeft;
  int value, maximum;
};

Shown What(const ProgressDialog& dialog) {
  const auto* bar = dialog.findChild<QProgressBar*>("ProgressBar");
  return {dialog.findChild<QLabel*>("AmountText")->text(),
          dialog.findChild<QLabel*>("TimeLeftText")->text(), bar->value(), bar->maximum()};
}

// The first reading, with nothing read yet, gives no rate and so no time left. At 4000 ms,
// 35,000,000 of 100,000,000 bytes are read: 33.4 of 95.4 MB at 1,048,576 bytes each, and 350 of
// the bar's 1000 steps. The remaining 65,000,000 bytes take 6.5 seconds, shown as 7.
TEST(ProgressDialogTest, ALogOfKnownSizeShowsItsShareAndOnceSteadyTheTimeLeft) {
  QWidget owner;
  ProgressDialog dialog(&owner);
  const std::uint64_t total = 100'000'000;
  dialog.ShowProgress(0, total, milliseconds(500));
  Shown shown = What(dialog);
  EXPECT_EQ(shown.amount, "95.4 MB 中 0 バイト を読み込みました（0%）");
  EXPECT_EQ(shown.timeLeft, "残り時間を見積もっています…");
  EXPECT_EQ(shown.maximum, 1000);
  // 10 MB a second, readings every 50 ms.
  for (int t = 550; t <= 4000; t += 50)
    dialog.ShowProgress(std::uint64_t(t - 500) * 10'000, total, milliseconds(t));
  shown = What(dialog);
  EXPECT_EQ(shown.amount, "95.4 MB 中 33.4 MB を読み込みました（35%）");
  EXPECT_EQ(shown.timeLeft, "残り 約 7 秒");  // 65 MB at 10 MB a second
  EXPECT_EQ(shown.value, 350);
}

TEST(ProgressDialogTest, ALogOfUnknownSizeShowsTheBytesReadAndABusyBar) {
  QWidget owner;
  ProgressDialog dialog(&owner);
  // A total of 0 stands for an unknown size. The last reading is 4000 * 300,000 = 1,200,000,000
  // bytes, which is 1.12 GB at 1,073,741,824 bytes each.
  for (int t = 500; t <= 4000; t += 50)
    dialog.ShowProgress(std::uint64_t(t) * 300'000, 0, milliseconds(t));
  const Shown shown = What(dialog);
  EXPECT_EQ(shown.amount, "1.12 GB を読み込みました");
  EXPECT_EQ(shown.timeLeft, "");
  EXPECT_EQ(shown.maximum, 0);  // the busy bar
}

TEST(ProgressDialogTest, AfterTheStopNothingMoreIsShown) {
  QWidget owner;
  ProgressDialog dialog(&owner);
  QSignalSpy stops(&dialog, &ProgressDialog::StopRequested);
  dialog.ShowProgress(1 << 20, 4 << 20, milliseconds(500));
  const Shown before = What(dialog);
  QTest::mouseClick(dialog.findChild<QPushButton*>("StopButton"), Qt::LeftButton);
  // This reading would move the share from a quarter to three quarters if it still counted.
  dialog.ShowProgress(3 << 20, 4 << 20, milliseconds(900));
  QTest::keyClick(&dialog, Qt::Key_Escape);
  const Shown after = What(dialog);
  EXPECT_EQ(after.amount, before.amount);
  EXPECT_EQ(after.value, before.value);
  EXPECT_FALSE(dialog.findChild<QPushButton*>("StopButton")->isEnabled());
  // One signal for the click and none for Escape after it: a stop is requested only once.
  EXPECT_EQ(stops.count(), 1);
}

// The run may have been started by Enter on 編集実行, held down: its repeats reach the dialog.
TEST(ProgressDialogTest, TheStopButtonShowsItsFocusAndAFreshEnterPressesItNotARepeat) {
  QWidget owner;
  ProgressDialog dialog(&owner);
  QSignalSpy stops(&dialog, &ProgressDialog::StopRequested);
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  auto* stop = dialog.findChild<QPushButton*>("StopButton");
  ASSERT_TRUE(stop->hasFocus());
  const auto state = [&] {
    QStyleOptionButton option;
    option.initFrom(stop);
    return option.state;
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return bool(state() & QStyle::State_KeyboardFocusChange); }));
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    // Built by hand because keyClick sends fresh presses; sendEvent delivers at once and leaves
    // the event with its caller, so a local one will do.
    QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), /*autorep=*/true);
    QApplication::sendEvent(stop, &repeat);
  }
  EXPECT_EQ(stops.count(), 0);
  QTest::keyClick(stop, Qt::Key_Enter);
  EXPECT_EQ(stops.count(), 1);
}

}  // namespace
}  // namespace kerno
