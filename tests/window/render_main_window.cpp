// Renders the main window, as it first shows, into a PNG file without a display:
//   render_main_window OUT.png
#include <QApplication>
#include <QPixmap>
#include <cstdio>

#include "window/analysis_engine.h"
#include "window/file_dialog.h"
#include "window/main_window.h"
#include "window/message_presenter.h"
#include "window/report_opener.h"

// Exits with 2 for a wrong argument count and 1 when the picture cannot be saved.
int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fputs("usage: render_main_window OUT.png\n", stderr);
    return 2;
  }
  // QApplication picks its platform plugin as it is constructed, so this has to come first; a
  // value the caller has set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  kerno::QtMessagePresenter messages;
  kerno::QtFileDialog fileDialog;
  kerno::XdgReportOpener opener;
  kerno::DirectEngine engine;
  // Declared after the four services it is given, so it is destroyed before them.
  kerno::MainWindow form(messages, fileDialog, opener, engine);
  form.show();
  if (!form.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "render_main_window: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
