#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <string_view>

#include "tests/support/window_stand_ins.h"
#include "window/main_window.h"

namespace kerno::test {

// Makes every Qt warning (and worse) a failure of the test during which it comes, or of the
// whole run when no test is running. The one message let through is the offscreen platform's
// note that it cannot pass a window's size limits on to a window system, which it lacks.
void FailOnQtWarnings();

// The main window with its desktop services and engine stood in for (RecordingOpener,
// RecordingMessagePresenter, ScriptedFileDialog, the engine itself), in a scratch folder that is
// the working directory while the test runs, since names typed into the window are relative
// to it. A test may point `engine` and `opener` elsewhere before it first asks for the window.
class WindowFixture : public ::testing::Test {
 protected:
  WindowFixture();
  ~WindowFixture() override;

  // Made on first use.
  MainWindow& Window();
  // Shows the window and waits until it is the active one, so that keys reach it.
  void ShowActive();

  // The window's control of that object name ("Command1"); a test failure when there is none.
  template <class Control = QWidget>
  Control* Find(const char* name) {
    auto* control = Window().findChild<Control*>(QLatin1String(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  // A click on the control, delivered to it directly.
  void Click(const char* name);
  // A click as the user makes it: through the window system, which holds it back from a
  // window that a modal dialog blocks.
  void ClickOnScreen(const char* name);
  // The named control that holds the keyboard focus (the combo box's edit field counts as
  // the combo box); empty when none does.
  static QString FocusedControl();

  // A file in the scratch folder.
  QString PathOf(const QString& name) const { return QDir(dir.path()).filePath(name); }
  static void Write(const QString& name, std::string_view bytes);
  // The file's bytes, or "(missing)"; also by the name's own bytes, where they are no UTF-8.
  static std::string Bytes(const QString& name);
  static std::string Bytes(const std::string& name);

  QTemporaryDir dir;
  Timeline timeline;
  RecordingMessagePresenter messages{timeline};
  ScriptedFileDialog dialog;
  RecordingOpener recordingOpener{timeline};
  DirectEngine directEngine;
  ReportOpener* opener = &recordingOpener;
  AnalysisEngine* engine = &directEngine;

 private:
  QString previousDir_ = QDir::currentPath();
  std::unique_ptr<MainWindow> window_;
};

}  // namespace kerno::test
