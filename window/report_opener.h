#pragma once

#include <QString>
#include <functional>
#include <string>

class QObject;

namespace kerno {

// Hands the finished report to the desktop's default program for its type.
class ReportOpener {
 public:
  virtual ~ReportOpener() = default;
  // Starts opening the report the run wrote, `name` (its bytes, as the run had them, relative to
  // the working directory or absolute), and returns without waiting for the outcome. When the
  // report could not be opened, `failed` is called later from the event loop of `context`'s
  // thread, unless `context` has gone by then.
  virtual void Open(const std::string& name, QObject& context, std::function<void()> failed) = 0;
};

// Opens through the desktop's opener (xdg-open): the name is resolved against the working
// directory and passed as one argument, never through a shell; a name that is no UTF-8 (CP932)
// as a file URL whose escapes keep its bytes, since the argument list is text. The opener's exit
// status tells the outcome (2 a missing file, 3 no program for the type, 4 the program failed).
// Some openers run the program in their own foreground; one still running after `launchTimeMs` has
// launched it, and its end, whenever the browser closes, is no longer judged.
class XdgReportOpener : public ReportOpener {
 public:
  explicit XdgReportOpener(QString program = QStringLiteral("xdg-open"), int launchTimeMs = 3000);
  void Open(const std::string& name, QObject& context, std::function<void()> failed) override;

 private:
  QString program_;
  int launchTimeMs_;
};

}  // namespace kerno
