#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>
#include <functional>

#include "file_dialog.h"
#include "message_boxes.h"
#include "qt_printers.h"
#include "report_opener.h"

namespace kerno::testing {

// What the window did through its desktop services, in order: "message: TEXT" and
// "open: NAME", each with whether the wait cursor was up at the time.
struct Timeline {
  QStringList events;
  bool waitCursorSeen = false;

  void Record(const QString& event) {
    events << event;
    if (QApplication::overrideCursor() != nullptr) waitCursorSeen = true;
  }
};

class RecordingMessageBoxes : public MessageBoxes {
 public:
  explicit RecordingMessageBoxes(Timeline& timeline) : timeline_(timeline) {}
  void Show(QWidget*, const QString& text) override { timeline_.Record("message: " + text); }

 private:
  Timeline& timeline_;
};

// Answers every dialog with `answer`, or as a cancel (the proposed name) when it is null.
class ScriptedFileDialog : public FileDialog {
 public:
  QString answer;
  QList<FileFilter> lastFilters;
  QString lastProposed;
  int shown = 0;

  QString ShowOpen(QWidget*, const QList<FileFilter>& filters,
                   const QString& proposedName) override {
    ++shown;
    lastFilters = filters;
    lastProposed = proposedName;
    return answer.isNull() ? proposedName : answer;
  }
};

class RecordingOpener : public ReportOpener {
 public:
  explicit RecordingOpener(Timeline& timeline) : timeline_(timeline) {}
  bool opens = true;
  std::function<void(const QString&)> onOpen;  // looks at the report when it is opened

  bool Open(const QString& typedName) override {
    timeline_.Record("open: " + typedName);
    if (onOpen) onOpen(typedName);
    return opens;
  }

 private:
  Timeline& timeline_;
};

}  // namespace kerno::testing
