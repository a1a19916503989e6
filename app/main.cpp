#include <QApplication>
#include <cstdio>

#include "file_dialog.h"
#include "form1.h"
#include "japanese_translation.h"
#include "message_boxes.h"
#include "report_opener.h"

namespace {

// Qt aborts with a long diagnostic when it finds no display; say it in one line instead.
bool DisplayAvailable() {
  return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
         !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char* argv[]) {
  if (!DisplayAvailable()) {
    std::fputs("kerno: no display found (set DISPLAY or run under Xvfb)\n", stderr);
    return 1;
  }
  QApplication app(argc, argv);
  kerno::InstallJapaneseTranslation(app);

  kerno::QtMessageBoxes messages;
  kerno::QtFileDialog fileDialog;
  kerno::XdgReportOpener opener;
  kerno::Form1 form(messages, fileDialog, opener);
  form.show();
  return app.exec();
}
