#pragma once

#include <QDialog>

class QLabel;

namespace kerno {

// The window's modal message: one text in the window's font, one OK button, the caption
// "KERNO". The box is as wide as its text needs on one line; only a text wider than the
// screen is wrapped, at the screen's width, where the rules for breaking Japanese lines
// allow (never before "。" or a small kana). The text is shown as it stands, never as markup,
// since it may carry a file's name.
class MessageBox : public QDialog {
  Q_OBJECT

 public:
  MessageBox(QWidget* owner, const QString& text);

  QString text() const;

 private:
  QLabel* text_;
};

}  // namespace kerno
