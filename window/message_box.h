#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace kerno {

// The window's modal message: one text in the window's font, one OK button, the caption
// "KERNO". The box is as wide as its text needs on one line, and at least as wide as a window
// manager's title bar needs for its caption; a text wider than the screen's room is wrapped
// there, where the rules for breaking Japanese lines allow (never before "。" or a small
// kana), and a word or file name longer than a line anywhere; a text taller than the room
// scrolls. The text is shown as it stands, never as markup, since it may carry a file's name,
// and can be selected and copied.
class MessageBox : public QDialog {
  Q_OBJECT

 public:
  MessageBox(QWidget* owner, const QString& text);

  QString text() const;

 private:
  QPlainTextEdit* text_;
};

}  // namespace kerno
