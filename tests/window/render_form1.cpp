// Renders the main window, as it first shows, into a PNG file without a display:
//   render_form1 OUT.png
#include <QApplication>
#include <QPixmap>
#include <cstdio>

#include "analysis_engine.h"
#include "file_dialog.h"
#include "form1.h"
#include "message_boxes.h"
#include "report_opener.h"

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fputs("usage: render_form1 OUT.png\n", stderr);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  kerno::QtMessageBoxes messages;
  kerno::QtFileDialog fileDialog;
  kerno::XdgReportOpener opener;
  kerno::DirectEngine engine;
  kerno::Form1 form(messages, fileDialog, opener, engine);
  form.show();
  if (!form.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "render_form1: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
