#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "packaging/version.h"
#include "window/analysis_engine.h"
#include "window/file_dialog.h"
#include "window/japanese_translation.h"
#include "window/main_window.h"
#include "window/message_presenter.h"
#include "window/report_opener.h"

namespace {

constexpr const char* kNoDisplay = "kerno: no display found (set DISPLAY or run under Xvfb)\n";

constexpr const char* kUsage =
    "usage: kerno\n"
    "       kerno --help\n"
    "       kerno --version\n"
    "\n"
    "Opens KERNO's window, which counts the accesses in a web server access log and\n"
    "writes an HTML ranking report; kerno-batch runs the same analyses from a terminal.\n"
    "Qt's own options (-display NAME, -platform NAME, ...) are handed to Qt.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the program's name and version\n";

// A command line the window does not take: its usage on standard error, exit status 2.
int RefuseArgument(std::string_view argument) {
  std::fprintf(stderr, "kerno: %s %s\n%s",
               argument.starts_with('-') ? "unknown option" : "unexpected argument",
               std::string(argument).c_str(), kUsage);
  return 2;
}

bool DisplayNamed(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "-platform" || std::string_view(argv[i]) == "-display")
      return true;
  return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
         !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// A desktop session names a private folder for the programs' run-time files. Where none is
// named (a bare X server, a remote shell), the program takes the one that Qt falls back to,
// /tmp/runtime-USER, made private to the user, as Qt would, without Qt's warning about it on
// the terminal; programs it starts, the report's opener among them, find the same one.
void NameRuntimeFolder() {
  if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
  const passwd* user = getpwuid(geteuid());
  if (user == nullptr) return;
  const std::string folder = std::string("/tmp/runtime-") + user->pw_name;
  mkdir(folder.c_str(), 0700);
  struct stat status {};
  if (lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
      status.st_uid != geteuid() || (status.st_mode & 0777) != 0700)
    return;  // not private to the user: Qt says so
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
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
  // The version and the usage are for a terminal and a package's scripts: they need no display.
  // The window's options start with "--"; Qt's own start with one "-" and are left to Qt, which
  // takes those it knows out of the list.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    if (argument == "--version") {
      std::printf("kerno %s\n", kerno::kVersion);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
  }
  // What is surely none of Qt's is refused at once: a word that follows no option of Qt's,
  // which might take it as its value, and an option of two dashes.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    const bool afterQtOption = i > 1 && argv[i - 1][0] == '-' && argv[i - 1][1] != '-';
    if (argument.starts_with("--") || (!argument.starts_with('-') && !afterQtOption))
      return RefuseArgument(argument);
  }
  if (!DisplayNamed(argc, argv)) {
    std::fputs(kNoDisplay, stderr);
    return 1;
  }
  NameRuntimeFolder();
  const QtMessageHandler defaultHandler = qInstallMessageHandler(HoldStartupMessage);
  QApplication app(argc, argv);
  qInstallMessageHandler(defaultHandler);
  for (const QString& message : startupMessages) std::fprintf(stderr, "%s\n", qPrintable(message));
  if (argc > 1) return RefuseArgument(argv[1]);  // what Qt left is none of its own
  kerno::InstallJapaneseTranslation(app);
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kerno::kAppId));

  kerno::QtMessagePresenter messages;
  kerno::QtFileDialog fileDialog;
  kerno::XdgReportOpener opener;
  kerno::DirectEngine engine;
  kerno::MainWindow form(messages, fileDialog, opener, engine);
  // Every window the program opens, Qt's own boxes and menus too, in the window's font.
  QApplication::setFont(form.font());
  form.show();
  // The window takes the keyboard at once, its run button with the focus, also where no
  // window manager hands it over (a bare X server).
  form.activateWindow();
  return app.exec();
}
