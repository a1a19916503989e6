#include "window/message_box.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "window/screen_room.h"

namespace kerno {

namespace {

// Besides its caption, a title bar holds the window's icon and its buttons (minimise,
// maximise, close), and a margin at each end.
constexpr int kTitleBarExtras = 120;

// The width of the text's longest line, unwrapped.
int LongestLine(const QString& text, const QFontMetrics& metrics) {
  int longest = 0;
  for (const QString& line : text.split(QLatin1Char('\n')))
    longest = std::max(longest, metrics.horizontalAdvance(line));
  return longest;
}

// How many lines the text takes wrapped at `width` as the box wraps it.
int WrappedLines(const QString& text, const QFont& font, int width) {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  int lines = 0;
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    QTextLayout layout(paragraph, font);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      ++lines;
    }
    layout.endLayout();
  }
  return std::max(lines, 1);
}

}  // namespace

MessageBox::MessageBox(QWidget* owner, const QString& text) : QDialog(owner) {
  setObjectName(QStringLiteral("MessageBox"));
  setWindowTitle(QStringLiteral("KERNO"));
  // A dialog is a window of its own and does not take its owner's font by itself: without
  // it, the digits of a sentence come in another face than the Japanese around them.
  if (owner != nullptr) setFont(owner->window()->font());

  text_ = new QPlainTextEdit(text, this);
  text_->setObjectName(QStringLiteral("MessageText"));
  text_->setReadOnly(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text_->setFocusPolicy(Qt::ClickFocus);  // Tab and the first focus go to OK
  text_->setFrameShape(QFrame::NoFrame);
  text_->viewport()->setAutoFillBackground(false);
  text_->setBackgroundRole(QPalette::Window);
  text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  text_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  text_->document()->setDocumentMargin(0);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  ok->setObjectName(QStringLiteral("OkButton"));
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // The text's room: the screen's, less the box's margins and its button row.
  const QSize room = ScreenRoom(owner);
  const QMargins margins = layout->contentsMargins();
  const int roomWidth = room.width() - margins.left() - margins.right();
  const int roomHeight = room.height() - margins.top() - margins.bottom() - layout->spacing() -
                         buttons->sizeHint().height();
  const QFontMetrics metrics(text_->font());
  QFont titleFont = font();
  titleFont.setBold(true);
  const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(windowTitle()) +
                         kTitleBarExtras - margins.left() - margins.right();
  // A character's width more than the longest line, for the cursor's room at its end.
  const int width = std::min(std::max({LongestLine(text, metrics) + metrics.averageCharWidth(),
                                       titleWidth, buttons->sizeHint().width()}),
                             roomWidth);
  text_->setFixedWidth(width);
  const int height =
      WrappedLines(text, text_->font(), width) * metrics.lineSpacing() + metrics.descent();
  if (height > roomHeight) {
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_->setFixedSize(std::min(width + text_->verticalScrollBar()->sizeHint().width(), roomWidth),
                        roomHeight);
  } else {
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setFixedHeight(height);
  }
}

QString MessageBox::text() const {
  return text_->toPlainText();
}

}  // namespace kerno
