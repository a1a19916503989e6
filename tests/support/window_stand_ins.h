#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "engine/entry_points.h"
#include "tests/support/qt_printers.h"
#include "window/analysis_engine.h"
#include "window/file_dialog.h"
#include "window/file_name_bytes.h"
#include "window/message_presenter.h"
#include "window/report_opener.h"

// Stand-ins for the window's desktop services and its engine, which record what the window
// asks of them.
namespace kerno::test {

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

class RecordingMessagePresenter : public MessagePresenter {
 public:
  explicit RecordingMessagePresenter(Timeline& timeline) : timeline_(timeline) {}
  std::function<void()> onShow;  // looks at the window when a box would show

  void Show(QWidget*, const QString& text) override {
    timeline_.Record("message: " + text);
    if (onShow) onShow();
  }

 private:
  Timeline& timeline_;
};

// Answers every dialog with `answer`, or as a cancel (the proposed name) when it is null.
class ScriptedFileDialog : public FileDialog {
 public:
  QString answer;
  std::function<void()> onShow;  // looks at the window while the dialog would be up
  QList<FileFilter> lastFilters;
  QString lastProposed;
  FileUse lastUse = FileUse::kRead;
  int shown = 0;

  QString ShowOpen(QWidget*, const QList<FileFilter>& filters, const QString& proposedName,
                   FileUse use) override {
    ++shown;
    if (onShow) onShow();
    lastFilters = filters;
    lastProposed = proposedName;
    lastUse = use;
    return answer.isNull() ? proposedName : answer;
  }
};

// Tells a failure from the event loop, as soon as it runs again, when `opens` is false.
class RecordingOpener : public ReportOpener {
 public:
  explicit RecordingOpener(Timeline& timeline) : timeline_(timeline) {}
  bool opens = true;
  std::function<void(const std::string&)> onOpen;  // looks at the report when it is opened

  void Open(const std::string& name, QObject& context, std::function<void()> failed) override {
    timeline_.Record("open: " + ShownFileName(name));
    if (onOpen) onOpen(name);
    if (!opens) QMetaObject::invokeMethod(&context, failed, Qt::QueuedConnection);
  }

 private:
  Timeline& timeline_;
};

// The engine, held at the start of a call for as long as the test says: it reports the
// progress it is given and waits until the test releases it or the window stops it. Then the
// real engine does the work, with the window's observer, so that a stop travels the engine's
// own way (it stops at its first block and leaves the report as it was).
class HeldEngine : public AnalysisEngine {
 public:
  std::uint64_t heldRead = 1;
  std::uint64_t heldTotal = 4;
  std::atomic<int> runs{0};
  std::atomic<int> catalogues{0};

  void Hold() {
    const std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
  }
  void Release() {
    const std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
    released_.notify_all();
  }

  RunResult Run(const RunInputs& inputs) override {
    ++runs;
    Wait(*inputs.setup.observer);
    return RunAnalysis(inputs);
  }
  CatalogueResult Catalogue(const RunSetup& setup) override {
    ++catalogues;
    Wait(*setup.observer);
    return RunCatalogue(setup);
  }

 private:
  void Wait(RunObserver& observer) {
    observer.Progress(heldRead, heldTotal);
    std::unique_lock<std::mutex> lock(mutex_);
    // Only one call is held: a second one, started while the first waits, would wait for a
    // test that is itself waiting for the first.
    if (waiting_) return;
    waiting_ = true;
    // The window's stop is an atomic flag with nothing to wake us: look at it now and then.
    while (held_ && !observer.Cancelled()) released_.wait_for(lock, std::chrono::milliseconds(2));
    waiting_ = false;
  }

  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  bool waiting_ = false;
};

}  // namespace kerno::test
