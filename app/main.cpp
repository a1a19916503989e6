#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "analysis_engine.h"
#include "file_dialog.h"
#include "form1.h"
#include "japanese_translation.h"
#include "message_boxes.h"
#include "packaging/version.h"
#include "report_opener.h"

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
  // The version is for a terminal and a package's scripts: it needs no display.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--version") {
      std::printf("kerno %s\n", kerno::kVersion);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
  }
  if (!DisplayNamed()) {
    std::fputs(kNoDisplay, stderr);
    return 1;
  }
  const QtMessageHandler defaultHandler = qInstallMessageHandler(HoldStartupMessage);
  QApplication app(argc, argv);
  qInstallMessageHandler(defaultHandler);
  for (const QString& message : startupMessages) std::fprintf(stderr, "%s\n", qPrintable(message));
  kerno::InstallJapaneseTranslation(app);
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kerno::kAppId));

  kerno::QtMessageBoxes messages;
  kerno::QtFileDialog fileDialog;
  kerno::XdgReportOpener opener;
  kerno::DirectEngine engine;
  kerno::Form1 form(messages, fileDialog, opener, engine);
  form.show();
  return app.exec();
}
