#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

#include "window/analysis_engine.h"
#include "window/file_dialog.h"
#include "window/japanese_translation.h"
#include "window/main_window.h"
#include "window/message_boxes.h"
#include "window/report_opener.h"

namespace {

constexpr const char* kNoDisplay = "kerno: no display found (set DISPLAY or run under Xvfb)\n";

bool DisplayNamed() {
  return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
         !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// While Qt connects to the display, its messages wait here: when the display named cannot be
// reached, Qt ends the program with a page of diagnostics, and the user reads one line instead.
QStringList startupMessages;

void HoldStartupMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) {
    std::fputs(kNoDisplay, stderr);
    std::_Exit(1);
  }
  startupMessages << message;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (!DisplayNamed()) {
    std::fputs(kNoDisplay, stderr);
    return 1;
  }
  const QtMessageHandler defaultHandler = qInstallMessageHandler(HoldStartupMessage);
  QApplication app(argc, argv);
  qInstallMessageHandler(defaultHandler);
  for (const QString& message : startupMessages) std::fprintf(stderr, "%s\n", qPrintable(message));
  kerno::InstallJapaneseTranslation(app);

  kerno::QtMessageBoxes messages;
  kerno::QtFileDialog fileDialog;
  kerno::XdgReportOpener opener;
  kerno::DirectEngine engine;
  kerno::MainWindow form(messages, fileDialog, opener, engine);
  form.show();
  return app.exec();
}
