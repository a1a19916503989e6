#pragma once

#include <QString>

namespace kerno {

// Hands the finished report to the desktop's default program for its type.
class ReportOpener {
 public:
  virtual ~ReportOpener() = default;
  // `typedName` is the report file name as the user typed it. False when the report could
  // not be opened.
  virtual bool Open(const QString& typedName) = 0;
};

// Opens through the desktop's opener (xdg-open): the name is resolved against the working
// directory and passed as one argument, never through a shell. The opener's exit status
// tells the outcome (2 a missing file, 3 no program for the type, 4 the program failed). Some
// openers run the program in their own foreground; one still running after `timeoutMs` has
// launched it and is left to run on, so the window never waits for the browser to close.
class XdgReportOpener : public ReportOpener {
 public:
  explicit XdgReportOpener(QString program = QStringLiteral("xdg-open"), int timeoutMs = 3000);
  bool Open(const QString& typedName) override;

 private:
  QString program_;
  int timeoutMs_;
};

}  // namespace kerno
