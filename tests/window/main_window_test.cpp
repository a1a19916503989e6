#include "window/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>

#include "engine/entry_points.h"
#include "tests/support/window_fixture.h"
#include "window/system_colours.h"
#include "window/twips.h"

namespace kerno {
namespace {

class MainWindowTest : public test::WindowFixture {
 protected:
  // Plain QWidget is enough for geometry, focus and the enabled state; a caller names the real
  // class to read a text, a list or a checked state.
  template <class T = QWidget>
  T* Control(const char* name) {
    return Find<T>(name);
  }
};

struct ControlPlace {
  const char* name;
  // Compared exactly with the name from the widget's meta-object, so putting in a subclass that
  // declares Q_OBJECT breaks the match.
  const char* kind;
  const char* caption;
  // Object name of the direct parent. It can't be read off the rectangle: Check1 lies over Frame1
  // and still belongs to Form1.
  const char* parent;
  QRect windowTwips;  // left, top, width, height in twips, relative to the client area
};

// Places count from the window even for children of Frame1: Label2 is listed at 360, 2160, not
// relative to the frame's corner at 120, 1320. The option buttons have captions of their own, but
// 255 twips, 17 pixels at 96 dpi, leave no room for them; the labels to their right carry the
// readable text.
const ControlPlace kControls[] = {
    {"Label3", "QLabel", "ログﾌｧｲﾙ名 ：", "Form1", {360, 360, 1575, 255}},
    {"Text3", "QLineEdit", "", "Form1", {1920, 360, 4095, 270}},
    {"Command2", "QPushButton", "参照", "Form1", {6000, 360, 615, 255}},
    {"Label4", "QLabel", "結果ﾌｧｲﾙ出力", "Form1", {360, 840, 1575, 255}},
    {"Text4", "QLineEdit", "", "Form1", {1920, 840, 4095, 270}},
    {"Command4", "QPushButton", "参照", "Form1", {6000, 840, 615, 255}},
    {"Frame1", "QGroupBox", "オプション", "Form1", {120, 1320, 7095, 3135}},
    {"Check1",
     "QCheckBox",
     "イメージファイル以外のすべてのコンテンツを検索",
     "Form1",
     {1920, 1680, 4455, 375}},
    {"Label2", "QLabel", "検索対象ファイル ：", "Frame1", {360, 2160, 1695, 375}},
    {"Combo1", "QComboBox", "", "Form1", {1920, 2160, 4095, 300}},
    {"Command3", "QPushButton", "参照", "Form1", {6000, 2160, 615, 255}},
    {"Label1", "QLabel", "対象除外ドメイン ：", "Frame1", {360, 2640, 1575, 375}},
    {"Text2", "QLineEdit", "", "Form1", {1920, 2640, 2295, 270}},
    {"Option1", "QRadioButton", "Option1", "Frame1", {1920, 3240, 255, 255}},
    {"Label6_0", "QLabel", "TOP 10", "Frame1", {2280, 3240, 855, 255}},
    {"Label5", "QLabel", "結果出力数 ：", "Frame1", {360, 3600, 1215, 255}},
    {"Option2", "QRadioButton", "Option2", "Frame1", {1920, 3600, 255, 255}},
    {"Label7", "QLabel", "TOP 50", "Frame1", {2280, 3600, 615, 255}},
    {"Option3", "QRadioButton", "Option3", "Frame1", {1920, 3960, 255, 255}},
    {"Label8", "QLabel", "すべて", "Frame1", {2280, 3960, 855, 255}},
    {"Command1", "QPushButton", "編集実行", "Form1", {240, 4680, 1095, 495}},
    {"Command5", "QPushButton", "終了", "Form1", {1440, 4680, 1215, 495}},
    {"Text1", "QLineEdit", "", "Form1", {6480, 4920, 855, 270}},
};

// Reads the caption from whichever property the widget's class keeps it in. The QAbstractButton
// cast covers push buttons, check boxes and radio buttons alike. A kind not handled here gives
// "?", which matches no caption in the table, so a new kind of control fails until it gets its own
// case.
QString Caption(const QWidget* control) {
  if (auto* label = qobject_cast<const QLabel*>(control)) return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
  if (auto* frame = qobject_cast<const QGroupBox*>(control)) return frame->title();
  if (auto* edit = qobject_cast<const QLineEdit*>(control)) return edit->text();
  if (auto* combo = qobject_cast<const QComboBox*>(control)) return combo->currentText();
  return QStringLiteral("?");
}

TEST_F(MainWindowTest, EveryControlHasItsNameKindCaptionAndPlaceAndKeepsItOnResize) {
  ShowActive();
  EXPECT_EQ(Window().windowTitle(), "KERNO");
  EXPECT_FALSE(Window().windowIcon().isNull());
  EXPECT_EQ(Window().size(), QSize(536, 359));

  // The starting size, a larger one and one too small for the controls: a layout that stretched or
  // moved anything would show in one of the last two.
  for (const QSize size : {QSize(536, 359), QSize(900, 700), QSize(300, 200)}) {
    Window().resize(size);
    for (const ControlPlace& place : kControls) {
      SCOPED_TRACE(place.name);
      QWidget* control = Control(place.name);
      // The lines below dereference the control, so a missing one has to end the test here.
      ASSERT_NE(control, nullptr);
      EXPECT_STREQ(control->metaObject()->className(), place.kind);
      EXPECT_EQ(Caption(control), QString::fromUtf8(place.caption));
      EXPECT_EQ(control->parentWidget()->objectName(), place.parent);
      const QRect& t = place.windowTwips;
      // mapTo turns the control's own corner into window coordinates whatever its parent is, which
      // lets children of Form1 and of Frame1 be held against the same kind of rectangle.
      EXPECT_EQ(QRect(control->mapTo(&Window(), QPoint(0, 0)), control->size()),
                TwipsRect(t.x(), t.y(), t.width(), t.height()));
    }
  }

  // No control beyond the table.
  QSet<QString> expected;
  // Comparing sets of names catches a control added to the window but not to the table, which the
  // loop above can't notice because it only looks up listed names.
  for (const ControlPlace& place : kControls) expected << place.name;
  QSet<QString> named;
  // Qt makes helper widgets inside its own controls, such as the line edit of an editable combo
  // box. The name pattern keeps these out of the comparison, and findChildren searches all levels,
  // so the children of Frame1 are found too.
  static const QRegularExpression controlName("^(Command|Text|Label|Option|Check|Combo|Frame)");
  for (const QWidget* w : Window().findChildren<QWidget*>())
    if (controlName.match(w->objectName()).hasMatch()) named << w->objectName();
  EXPECT_EQ(named, expected);
}

TEST_F(MainWindowTest, VisibleControlsAreOnTopAtTheirPlaceAndOnlyText1IsHidden) {
  ShowActive();
  Window().resize(536, 359);
  for (const ControlPlace& place : kControls) {
    SCOPED_TRACE(place.name);
    QWidget* control = Control(place.name);
    const QLatin1String name(place.name);
    EXPECT_EQ(control->isVisible(), name != QLatin1String("Text1"));
    // childAt finds visible widgets only, so Text1 can't be looked up this way. Frame1 is skipped
    // because others cover it: its centre, at about 3667, 2887 twips, falls inside Text2, which
    // spans 1920 to 4215 across and 2640 to 2910 down.
    if (name == QLatin1String("Text1") || name == QLatin1String("Frame1")) continue;
    // Check1, Combo1, Command3 and Text2 lie over the frame: what shows at their centre must
    // be the control itself, not the frame or a label.
    const QPoint centre = control->mapTo(&Window(), control->rect().center());
    QWidget* shown = Window().childAt(centre);
    ASSERT_NE(shown, nullptr);
    // The widget found may be an inner part of the control, as with the line edit that fills an
    // editable combo box, so a descendant counts as the control itself.
    EXPECT_TRUE(shown == control || control->isAncestorOf(shown))
        << shown->objectName().toStdString();
  }
}

TEST_F(MainWindowTest, StartsEmptyWithOption2SelectedAndTheFocusOnCommand1) {
  ShowActive();
  for (const char* name : {"Text1", "Text2", "Text3", "Text4"})
    EXPECT_TRUE(Control<QLineEdit>(name)->text().isEmpty()) << name;
  // The list and the edit text are separate in an editable combo box, so both are checked for
  // being empty.
  auto* combo = Control<QComboBox>("Combo1");
  EXPECT_TRUE(combo->isEditable());
  EXPECT_EQ(combo->count(), 0);
  EXPECT_TRUE(combo->currentText().isEmpty());
  EXPECT_TRUE(combo->isEnabled());
  EXPECT_EQ(combo->palette().color(QPalette::Base), SystemColourValue(SystemColour::kWindow));
  EXPECT_TRUE(Control("Command3")->isEnabled());
  EXPECT_FALSE(Control<QCheckBox>("Check1")->isChecked());
  EXPECT_FALSE(Control<QRadioButton>("Option1")->isChecked());
  EXPECT_TRUE(Control<QRadioButton>("Option2")->isChecked());
  EXPECT_FALSE(Control<QRadioButton>("Option3")->isChecked());
  EXPECT_EQ(FocusedControl(), "Command1");

  // The space bar at once clicks Command1, which refuses to run without a report name.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  // The target and the log name are empty too at this point, yet the single message is about the
  // report name: that check comes before the one for the target.
  EXPECT_EQ(timeline.events, QStringList{QStringLiteral("message: ") + kNoReportName});
}

TEST_F(MainWindowTest, DrawsInTheDesktopsSystemColours) {
  EXPECT_EQ(Window().backgroundRole(), PaletteRole(SystemColour::kInactiveCaptionText));
  // A background role alone paints nothing on a child widget; without autoFillBackground the
  // parent's background would show through. That is why role and flag are checked together, here
  // and for the controls below.
  EXPECT_TRUE(Window().autoFillBackground());
  for (const char* name : {"Label1", "Label2", "Label3", "Label4", "Label5", "Label6_0", "Label7",
                           "Label8", "Frame1", "Check1", "Option1", "Option2", "Option3"}) {
    QWidget* control = Control(name);
    EXPECT_EQ(control->backgroundRole(), QPalette::Button) << name;
    EXPECT_TRUE(control->autoFillBackground()) << name;
  }
  // The roles stand for different colours in Qt's default palette, so a mix-up shows.
  EXPECT_NE(SystemColourValue(SystemColour::kMenu), SystemColourValue(SystemColour::kWindow));
}

struct TabCase {
  const char* name;
  bool allContents;
  const char* selectedOption;
  QStringList order;  // the focus after each Tab from Command1
};

// Goes once round the whole tab ring for each case and compares every stop. The ring has 11 stops
// at the start and 9 with Check1 on, because Combo1 and Command3 are disabled then and Tab passes
// them by. The option group takes one stop, not three.
TEST_F(MainWindowTest, TabFollowsTheWindowsOwnOrder) {
  const TabCase cases[] = {
      {"start",
       false,
       "Option2",
       {"Text2", "Combo1", "Text3", "Command2", "Command3", "Text4", "Command4", "Check1",
        "Command5", "Option2", "Command1"}},
      {"all contents skips the switched-off target",
       true,
       "Option2",
       {"Text2", "Text3", "Command2", "Text4", "Command4", "Check1", "Command5", "Option2",
        "Command1"}},
      {"the group stops at its selected option",
       false,
       "Option3",
       {"Text2", "Combo1", "Text3", "Command2", "Command3", "Text4", "Command4", "Check1",
        "Command5", "Option3", "Command1"}},
  };
  ShowActive();
  for (const TabCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A click toggles, and the window keeps its state from the case before, so Check1 is clicked
    // only where its state differs from what the case wants.
    if (Control<QCheckBox>("Check1")->isChecked() != c.allContents) Click("Check1");
    Click(c.selectedOption);
    // The clicks above may have moved the focus; the expected order counts from Command1.
    Control("Command1")->setFocus();
    QStringList order;
    for (qsizetype i = 0; i < c.order.size(); ++i) {
      // The focus widget is fetched anew for each key, as the previous Tab has moved it.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      order << FocusedControl();
    }
    EXPECT_EQ(order, c.order);
  }
}

TEST_F(MainWindowTest, TheOptionGroupsTabStopIsItsSelectedOption) {
  struct Step {
    const char* name;
    std::function<void()> choose;
    const char* selected;
  };
  // Selects a neighbour in the option group by keyboard. The key goes to the window's handle, so
  // Qt itself routes it to the focused button, as it does with a real key press.
  const auto arrow = [this](const char* from, Qt::Key key) {
    Control(from)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Window().windowHandle(), key);
  };
  // The steps build on one another and can't be reordered: the up arrow reaches Option2 only
  // because the step before left Option3 selected, and the next one goes on from there to Option1.
  const Step steps[] = {
      {"at start", [] {}, "Option2"},
      {"TOP 10 clicked", [this] { Click("Option1"); }, "Option1"},
      {"すべて clicked", [this] { Click("Option3"); }, "Option3"},
      {"TOP 50 by the up arrow", [&] { arrow("Option3", Qt::Key_Up); }, "Option2"},
      {"TOP 10 by the up arrow", [&] { arrow("Option2", Qt::Key_Up); }, "Option1"},
      {"TOP 50 by the down arrow", [&] { arrow("Option1", Qt::Key_Down); }, "Option2"},
  };
  ShowActive();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.choose();
    ASSERT_TRUE(Control<QRadioButton>(step.selected)->isChecked());

    // Command5 comes right before the option group in the tab order, so a single Tab must land on
    // the selected option.
    Control("Command5")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Window().windowHandle(), Qt::Key_Tab);
    EXPECT_EQ(FocusedControl(), step.selected);
    // The space bar there keeps the selection as it is.
    QTest::keyClick(Window().windowHandle(), Qt::Key_Space);
    EXPECT_TRUE(Control<QRadioButton>(step.selected)->isChecked());
    // The next Tab must leave the group for Command1, not visit the other two options, and
    // Backtab, which is what Shift+Tab sends, must come back to the selected one.
    QTest::keyClick(Window().windowHandle(), Qt::Key_Tab);
    EXPECT_EQ(FocusedControl(), "Command1");
    QTest::keyClick(Window().windowHandle(), Qt::Key_Backtab);
    EXPECT_EQ(FocusedControl(), step.selected);
  }
  EXPECT_TRUE(timeline.events.isEmpty());
}

TEST_F(MainWindowTest, TheFocusShowsOnTheRunButtonFromTheStart) {
  ShowActive();
  auto* run = Control<QPushButton>("Command1");
  ASSERT_TRUE(run->hasFocus());
  // What the style draws the button from: with the focus, marked as one the keyboard may use.
  const auto state = [&] {
    QStyleOptionButton option;
    option.initFrom(run);
    return option.state;
  };
  EXPECT_TRUE(state() & QStyle::State_HasFocus);
  // The keyboard mark may come a little after the window becomes active, so the test waits for it
  // where the focus itself is checked at once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return bool(state() & QStyle::State_KeyboardFocusChange); }));
}

TEST_F(MainWindowTest, EnterReturnAndSpacePressTheFocusedButton) {
  // A single request, so that a press of Command3 leaves exactly one entry in Combo1.
  const char kLog[] =
      "a.b.example.com - - [16/Jun/2000:10:00:00 +0900] \"GET /index.html HTTP/1.0\" 200 100\n";
  Write(QStringLiteral("access.log"), kLog);
  struct Case {
    const char* button;
    std::function<bool()> pressed;
  };
  // Each check looks at an effect only its own button has here: Command2 and Command4 both open a
  // dialog once and are told apart by the use they ask for.
  const Case cases[] = {
      {"Command1",  // a run without a target is refused
       [this] { return timeline.events == QStringList{QStringLiteral("message: ") + kNoTarget}; }},
      {"Command2", [this] { return dialog.shown == 1 && dialog.lastUse == FileUse::kRead; }},
      {"Command3", [this] { return Control<QComboBox>("Combo1")->count() == 1; }},
      {"Command4", [this] { return dialog.shown == 1 && dialog.lastUse == FileUse::kWrite; }},
  };
  ShowActive();
  for (const Case& c : cases) {
    // Return is the main key and Enter the one on the keypad; Qt reports them as different keys,
    // so both are tried.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
      SCOPED_TRACE(std::string(c.button) + " " + QKeySequence(key).toString().toStdString());
      // Twelve rounds, four buttons by three keys, share one window, so the records are reset each
      // time; otherwise an effect left by the round before could pass for this one's.
      timeline.events.clear();
      dialog.shown = 0;
      // Setting a line edit to the text it already has signals no change, so setText alone would
      // leave Combo1 filled from the second round on. Command3 would then pass without being
      // pressed, and Command1 would find a target.
      Control<QLineEdit>("Text3")->clear();  // empties Combo1
      Control<QLineEdit>("Text3")->setText(QStringLiteral("access.log"));
      Control<QLineEdit>("Text4")->setText(QStringLiteral("report.html"));
      Control(c.button)->setFocus(Qt::TabFocusReason);

      QTest::keyClick(Window().windowHandle(), key);

      EXPECT_TRUE(c.pressed()) << timeline.events.join('\n').toStdString();
    }
  }
}

// On a bare X server nothing hands the keyboard back to the window when a box closes: the box
// stand-ins leave it with another window, as the X server leaves it with none.
TEST_F(MainWindowTest, TheWindowTakesTheKeyboardBackWhenABoxOrDialogCloses) {
  QWidget elsewhere;
  const auto away = [&] {
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
  };
  messages.onShow = away;
  dialog.onShow = away;
  ShowActive();
  // Command1 has to come before Command4: even a cancelled Command4 writes Response.html into
  // Text4, and Command1 would then no longer complain about a missing report name.
  for (const char* button : {"Command1", "Command2", "Command4"}) {
    SCOPED_TRACE(button);
    Control(button)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Window().windowHandle(), Qt::Key_Space);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&Window()));
    EXPECT_EQ(FocusedControl(), button);
    // Hidden only after the checks, since hiding the active window could by itself hand the
    // keyboard to the main one.
    elsewhere.hide();
  }
  EXPECT_EQ(timeline.events, QStringList{QStringLiteral("message: ") + kNoReportName});
}

TEST_F(MainWindowTest, Check1SwitchesTheTargetBoxAndItsBrowseButtonKeepingTheText) {
  ShowActive();
  auto* combo = Control<QComboBox>("Combo1");
  // Typed text without a list entry, so nothing but the edit field holds it while the box is
  // switched off.
  combo->setEditText(QStringLiteral("/index.html"));

  Click("Check1");
  EXPECT_TRUE(Control<QCheckBox>("Check1")->isChecked());
  // The box's background changes together with its enabled state, so both are checked on the way
  // there and on the way back.
  EXPECT_EQ(combo->palette().color(QPalette::Base), SystemColourValue(SystemColour::kMenu));
  EXPECT_FALSE(combo->isEnabled());
  EXPECT_FALSE(Control("Command3")->isEnabled());
  EXPECT_EQ(combo->currentText(), "/index.html");

  QTest::keyClick(Control("Check1"), Qt::Key_Space);  // the keyboard clicks it too
  EXPECT_FALSE(Control<QCheckBox>("Check1")->isChecked());
  EXPECT_EQ(combo->palette().color(QPalette::Base), SystemColourValue(SystemColour::kWindow));
  EXPECT_TRUE(combo->isEnabled());
  EXPECT_TRUE(Control("Command3")->isEnabled());
  EXPECT_EQ(combo->currentText(), "/index.html");
  EXPECT_TRUE(timeline.events.isEmpty());
}

TEST_F(MainWindowTest, ExactlyOneOptionStaysSelectedAndTheLabelsSelectNothing) {
  struct Step {
    const char* click;
    const char* selected;
  };
  // Option3 is clicked twice to show that a second click doesn't clear it. Label7 and Label8 are
  // clicked while a different option than the one beside them is selected, so a label that passed
  // its click on would show.
  const Step steps[] = {
      {"Option1", "Option1"}, {"Label6_0", "Option1"}, {"Option3", "Option3"},
      {"Option3", "Option3"}, {"Label7", "Option3"},   {"Option2", "Option2"},
      {"Label8", "Option2"},  {"Option1", "Option1"},
  };
  ShowActive();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.click);
    Click(step.click);
    for (const char* option : {"Option1", "Option2", "Option3"})
      EXPECT_EQ(Control<QRadioButton>(option)->isChecked(), qstrcmp(option, step.selected) == 0)
          << option;
  }
}

TEST_F(MainWindowTest, ChangingTheLogNameEmptiesTheTargetBox) {
  ShowActive();
  auto* combo = Control<QComboBox>("Combo1");
  // Fills the list as well as the edit text, so that emptying just one of them fails the checks.
  auto fill = [&] {
    combo->addItems({QStringLiteral(" メインページ"), QStringLiteral("/index.html")});
    combo->setEditText(QStringLiteral("/index.html"));
  };

  fill();
  QTest::keyClicks(Control("Text3"), "a");
  EXPECT_EQ(combo->count(), 0);
  EXPECT_TRUE(combo->currentText().isEmpty());

  fill();
  // Removes the "a" typed above: the box must empty on a deletion too, even one that leaves no log
  // name at all.
  QTest::keyClick(Control("Text3"), Qt::Key_Backspace);
  EXPECT_EQ(combo->count(), 0);
  EXPECT_TRUE(combo->currentText().isEmpty());
}

TEST_F(MainWindowTest, BrowsingForTheLogFillsText3AndEmptiesTheTargetBox) {
  ShowActive();
  auto* text3 = Control<QLineEdit>("Text3");
  auto* combo = Control<QComboBox>("Combo1");
  // Text3 is set before the entry is added, because changing the log name empties Combo1.
  text3->setText(QStringLiteral("old.log"));
  combo->addItem(QStringLiteral("/index.html"));

  Click("Command2");  // cancelled
  EXPECT_EQ(dialog.shown, 1);
  EXPECT_EQ(dialog.lastProposed, QString());
  // The elements are indexed below, so a wrong count has to end the test first.
  ASSERT_EQ(dialog.lastFilters.size(), 3);
  EXPECT_EQ(dialog.lastFilters[0].description, "logﾌｧｲﾙ (*.log)");
  EXPECT_EQ(dialog.lastFilters[0].pattern, "*.log");
  EXPECT_EQ(dialog.lastFilters[1].description, "圧縮ログ (*.gz *.zst *.xz *.bz2)");
  EXPECT_EQ(dialog.lastFilters[1].pattern, "*.gz *.zst *.xz *.bz2");
  EXPECT_EQ(dialog.lastFilters[2].description, "すべて(*.*)");
  EXPECT_EQ(dialog.lastFilters[2].pattern, "*.*");
  // Cancelling changes nothing: the old name stays, and so does the target list that belongs to
  // it.
  EXPECT_EQ(text3->text(), "old.log");
  EXPECT_EQ(combo->count(), 1);

  dialog.answer = QStringLiteral("/var/log/ログ.log");
  Click("Command2");
  EXPECT_EQ(text3->text(), "/var/log/ログ.log");
  EXPECT_EQ(combo->count(), 0);
  EXPECT_TRUE(timeline.events.isEmpty());
}

TEST_F(MainWindowTest, BrowsingForTheReportProposesResponseHtmlAlsoOnCancel) {
  ShowActive();
  auto* text4 = Control<QLineEdit>("Text4");
  text4->setText(QStringLiteral("/srv/old/report.html"));

  Click("Command4");  // cancelled
  EXPECT_EQ(dialog.lastProposed, "Response.html");
  ASSERT_EQ(dialog.lastFilters.size(), 2);
  EXPECT_EQ(dialog.lastFilters[0].description, "HTMLﾌｧｲﾙ (*.HTML)");
  EXPECT_EQ(dialog.lastFilters[0].pattern, "*.HTML");
  EXPECT_EQ(dialog.lastFilters[1].description, "すべて(*.*)");
  EXPECT_EQ(dialog.lastFilters[1].pattern, "*.*");
  // Unlike Text3, Text4 doesn't keep its old text on cancel: the proposed name replaces
  // /srv/old/report.html, and that path is not used for the proposal either.
  EXPECT_EQ(text4->text(), "Response.html");

  dialog.answer = QStringLiteral("/tmp/結果.html");
  Click("Command4");
  EXPECT_EQ(text4->text(), "/tmp/結果.html");
  EXPECT_TRUE(timeline.events.isEmpty());
}

TEST_F(MainWindowTest, Command5EndsTheProgramWithoutAQuestion) {
  ShowActive();
  // Something is entered, so that there would be a reason to ask before closing.
  Control<QLineEdit>("Text3")->setText(QStringLiteral("access.log"));
  QTimer watchdog;  // ends the loop with a failure code if the click does not
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  const std::function<void()> presses[] = {
      [this] { Click("Command5"); },
      [this] { QTest::keyClick(Window().windowHandle(), Qt::Key_Return); },
      [this] { QTest::keyClick(Window().windowHandle(), Qt::Key_Space); },
  };
  for (const std::function<void()>& press : presses) {
    Control("Command5")->setFocus(Qt::TabFocusReason);
    watchdog.start(60000);
    // The press is queued before exec because exec blocks, and because a call to exit has no
    // effect until the event loop runs. Code 0 means that the press ended the loop; 1 means that
    // the watchdog did, after 60 seconds. Starting the watchdog again gives each press its full
    // time.
    QTimer::singleShot(0, &Window(), press);
    EXPECT_EQ(QCoreApplication::exec(), 0);
  }
  EXPECT_TRUE(timeline.events.isEmpty());
}

}  // namespace
}  // namespace kerno
