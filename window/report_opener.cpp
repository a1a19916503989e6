#include "report_opener.h"

#include <QDir>
#include <QProcess>

namespace kerno {

XdgReportOpener::XdgReportOpener(QString program, int timeoutMs)
    : program_(std::move(program)), timeoutMs_(timeoutMs) {}

bool XdgReportOpener::Open(const QString& typedName) {
  auto* opener = new QProcess;
  opener->setProgram(program_);
  opener->setArguments({QDir::current().absoluteFilePath(typedName)});
  // No pipes: the opener's messages reach our terminal, and a program it starts holds no
  // pipe of ours open.
  opener->setProcessChannelMode(QProcess::ForwardedChannels);
  opener->setStandardInputFile(QProcess::nullDevice());
  opener->start();
  if (!opener->waitForStarted()) {
    delete opener;
    return false;
  }
  if (opener->waitForFinished(timeoutMs_)) {
    const bool opened = opener->exitStatus() == QProcess::NormalExit && opener->exitCode() == 0;
    delete opener;
    return opened;
  }
  // Deleting a running QProcess would kill it, and with it the program it has launched.
  QObject::connect(opener, &QProcess::finished, opener, &QObject::deleteLater);
  return true;
}

}  // namespace kerno
