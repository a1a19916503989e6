/*
 * Puts real message boxes on the screen and measures them while they are up: caption, font,
 * button, line breaks, scroll bar and size against the screen. The tests go through the fixture
 * class's Show, which opens the box the way the window does, hands it to the test's callback and
 * closes it by key. Since the box is gone once Show returns, checks belong inside the callback, or
 * values are copied out as SizeFor does. A one-line box serves as the yardstick for the heights of
 * the others.
 */
#include "window/message_box.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFontInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <functional>

#include "tests/support/qt_printers.h"
#include "tests/support/window_fixture.h"
#include "window/message_presenter.h"

namespace kerno {
namespace {

class MessageBoxTest : public test::WindowFixture {
 protected:
  // Shows `text` as the window shows its messages, lets `look` look at the box once it is up,
  // and closes it with the Return key.
  void Show(const QString& text, const std::function<void(MessageBox&)>& look) {
    bool looked = false;
    // Queued before the box opens, because the presenter blocks until the box closes; the timer
    // then fires inside the box's own event loop. Capturing locals by reference works since they
    // outlive that blocking call.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<MessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr) << "no message box";
      looked = true;
      look(*box);
      // An ASSERT that fails inside look returns from look alone, so this key is still sent and
      // the box doesn't stay open and block the test.
      QTest::keyClick(box, Qt::Key_Return);
    });
    QtMessagePresenter().Show(&Window(), text);
    // Without this, a callback that never ran would let all of its checks pass unnoticed.
    EXPECT_TRUE(looked);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }

  // The box's size for `text`.
  QSize SizeFor(const QString& text) {
    QSize size;
    Show(text, [&](MessageBox& box) { size = box.size(); });
    return size;
  }

  static QString Summary(const QString& count) {
    return QStringLiteral("16/Jun/2000 から 18/Jun/2000 の間でTOTALで  ") + count +
           QStringLiteral(" 件のアクセスがありました。");
  }
};

TEST_F(MessageBoxTest, OneTextOneOkButtonTheCaptionKernoAndTheWindowsFont) {
  ShowActive();
  Show(QStringLiteral("出力ファイル名を入力してください"), [this](MessageBox& box) {
    EXPECT_EQ(box.windowTitle(), "KERNO");
    EXPECT_TRUE(box.isModal());
    EXPECT_EQ(box.text(), "出力ファイル名を入力してください");
    const QList<QAbstractButton*> buttons = box.findChildren<QAbstractButton*>();
    // Ends the callback before buttons[0] is read from an empty list.
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), "OK");
    // The digits beside the Japanese come in the same face as the rest of the line.
    auto* text = box.findChild<QPlainTextEdit*>("MessageText");
    ASSERT_NE(text, nullptr);
    // QFontInfo tells which family is really used after font matching, where the font itself only
    // tells which one was asked for.
    EXPECT_EQ(QFontInfo(text->font()).family(), QFontInfo(Window().font()).family());
    EXPECT_EQ(text->font().pixelSize(), Window().font().pixelSize());
  });
}

TEST_F(MessageBoxTest, TheSummaryStaysOnOneLineForCountsOfOneToTenDigits) {
  ShowActive();
  // The height of a box known to hold one line; an equal height below means that the summary
  // didn't wrap.
  const int oneLine = SizeFor(QStringLiteral("出力ファイル名を入力してください")).height();
  QString count;
  for (int digits = 1; digits <= 10; ++digits) {
    // Adds one digit per round: 1, 12, 123 and so on up to 1234567890, where 10 % 10 gives the
    // final 0.
    count += QChar(u'0' + digits % 10);
    SCOPED_TRACE(count.toStdString());
    const QString summary = Summary(count);
    Show(summary, [&](MessageBox& box) {
      EXPECT_EQ(box.height(), oneLine);
      auto* text = box.findChild<QPlainTextEdit*>("MessageText");
      // Height alone wouldn't show a line cut off at the side, so the visible width is also
      // compared with the full width of the text.
      EXPECT_GE(text->viewport()->width(), text->fontMetrics().horizontalAdvance(summary));
      EXPECT_LE(box.frameGeometry().width(), box.screen()->availableGeometry().width());
    });
  }
}

// Every line of the box's text within the box, however the text runs.
void ExpectEveryLineWithin(const MessageBox& box) {
  auto* text = box.findChild<QPlainTextEdit*>("MessageText");
  ASSERT_NE(text, nullptr);
  const int room = text->viewport()->width();
  // A block is one paragraph of the text and its layout holds the lines it was wrapped into, so
  // the width is checked line by line after wrapping, against the visible part of the text field.
  for (QTextBlock block = text->document()->firstBlock(); block.isValid(); block = block.next()) {
    QTextLayout* layout = block.layout();
    for (int i = 0; i < layout->lineCount(); ++i)
      EXPECT_LE(layout->lineAt(i).naturalTextWidth(), room) << block.text().toStdString();
  }
  EXPECT_LE(box.frameGeometry().width(), box.screen()->availableGeometry().width());
  EXPECT_LE(box.frameGeometry().height(), box.screen()->availableGeometry().height());
}

TEST_F(MessageBoxTest, ALongTextWrapsWithinTheScreenAFileNameAnywhereAndATallOneScrolls) {
  ShowActive();
  const int oneLine = SizeFor(QStringLiteral("出力ファイル名を入力してください")).height();
  QString sentences;
  // At three screen widths or more the text can't fit on fewer than three lines, whatever the
  // screen or the font.
  while (Window().fontMetrics().horizontalAdvance(sentences) <
         3 * Window().screen()->size().width())
    sentences += Summary(QStringLiteral("12345"));
  // 600 letters without a space, so wrapping at words alone would leave one overlong line.
  const QString name = QStringLiteral("/srv/") + QString(600, QLatin1Char('a')) + ".log";
  struct Case {
    const char* what;
    QString text;
    bool scrolls;
  };
  const Case cases[] = {
      {"sentences", sentences, false},
      {"a file name without a break",
       QStringLiteral("ログファイルを開けません。\n") + name +
           QStringLiteral("\nNo such file or directory"),
       false},
      {"more lines than the screen holds", QStringLiteral("行\n").repeated(500), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Show(c.text, [&](MessageBox& box) {
      EXPECT_EQ(box.text(), c.text);
      // Half again the height of a one-line box, 150 for one of 100, shows that the box grew with
      // its text.
      EXPECT_GE(box.height(), 3 * oneLine / 2);
      ExpectEveryLineWithin(box);
      EXPECT_EQ(box.findChild<QPlainTextEdit*>("MessageText")->verticalScrollBar()->isVisible(),
                c.scrolls);
    });
  }
}

// A window manager elides a caption its title bar has no room for ("K…").
TEST_F(MessageBoxTest, AShortTextsBoxIsAsWideAsItsCaptionNeeds) {
  ShowActive();
  Show(QStringLiteral("x"), [](MessageBox& box) {
    // Measures the caption in a bold copy of the box's font, as title bars often use bold. The
    // text is a single letter, so it can't be what makes the box this wide.
    QFont bold = box.font();
    bold.setBold(true);
    EXPECT_GE(box.width(), QFontMetrics(bold).horizontalAdvance("KERNO") + 100);
  });
}

TEST_F(MessageBoxTest, ShowsMarkupAsItStands) {
  Show(QStringLiteral("<b>access</b>.log"), [](MessageBox& box) {
    // Read as markup, the tags would be gone and the plain text would be access.log.
    EXPECT_EQ(box.findChild<QPlainTextEdit*>("MessageText")->document()->toPlainText(),
              "<b>access</b>.log");
  });
}

}  // namespace
}  // namespace kerno
