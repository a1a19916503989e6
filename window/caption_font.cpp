/*
 * Finds the largest font size at which the form's captions fit their controls. CaptionFont tries
 * sizes from large to small, and CaptionsFit measures each control's text against the room inside
 * it, stopping at the first that is too small.
 */
#include "window/caption_font.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace kerno {

namespace {

constexpr int kLargestPixelSize = 12;
constexpr int kSmallestPixelSize = 8;

// The room a button's style leaves for its caption.
QRect ButtonCaptionRoom(const QAbstractButton& button, QStyle::SubElement contents) {
  // initFrom() copies only what widgets have in common, such as size and state, so the caption is
  // set separately.
  QStyleOptionButton option;
  option.initFrom(&button);
  option.text = button.text();
  return button.style()->subElementRect(contents, &option, &button);
}

// The height is the font's, not the text's, so even an empty caption needs a room one line high.
bool Fits(const QFontMetrics& metrics, const QString& text, const QRect& room) {
  return metrics.horizontalAdvance(text) <= room.width() && metrics.height() <= room.height();
}

}  // namespace

bool CaptionsFit(const QWidget& form, const QFont& font) {
  const QFontMetrics metrics(font);
  for (const QWidget* control : form.findChildren<QWidget*>()) {
    if (auto* label = qobject_cast<const QLabel*>(control)) {
      if (!Fits(metrics, label->text(), label->contentsRect())) return false;
    } else if (auto* check = qobject_cast<const QCheckBox*>(control)) {
      if (!Fits(metrics, check->text(), ButtonCaptionRoom(*check, QStyle::SE_CheckBoxContents)))
        return false;
    } else if (auto* push = qobject_cast<const QPushButton*>(control)) {
      if (!Fits(metrics, push->text(), ButtonCaptionRoom(*push, QStyle::SE_PushButtonContents)))
        return false;
    } else if (auto* frame = qobject_cast<const QGroupBox*>(control)) {
      // A frame's title is measured against the whole frame, not against a room asked of the
      // style.
      if (!Fits(metrics, frame->title(), frame->rect())) return false;
    }
  }
  return true;
}

QFont CaptionFont(const QWidget& form) {
  QFont font(QStringLiteral("IPAPGothic"));
  // Tries 12, 11, 10 and 9; the smallest size, 8, is the fallback below and is returned without a
  // check, so captions may still be too wide at it.
  for (int size = kLargestPixelSize; size > kSmallestPixelSize; --size) {
    font.setPixelSize(size);
    if (CaptionsFit(form, font)) return font;
  }
  font.setPixelSize(kSmallestPixelSize);
  return font;
}

}  // namespace kerno
