#include "window/report_opener.h"

#include <unistd.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <cstdlib>
#include <memory>

namespace kerno {

namespace {

QByteArray WorkingDirectory() {
  const std::unique_ptr<char, decltype(&std::free)> path(getcwd(nullptr, 0), &std::free);
  return path != nullptr ? QByteArray(path.get()) : QByteArray(".");
}

QString OpenerArgument(const std::string& name) {
  const QByteArray absolute = name.starts_with('/')
                                  ? QByteArray::fromStdString(name)
                                  : WorkingDirectory() + '/' + QByteArray::fromStdString(name);
  const QString text = QString::fromUtf8(absolute);
  if (text.toUtf8() == absolute) return text;
  return QStringLiteral("file://") + QString::fromLatin1(absolute.toPercentEncoding("/"));
}

}  // namespace

XdgReportOpener::XdgReportOpener(QString program, int launchTimeMs)
    : program_(std::move(program)), launchTimeMs_(launchTimeMs) {}

void XdgReportOpener::Open(const std::string& name, QObject& context,
                           std::function<void()> failed) {
  // The opener belongs to nobody: it outlives the window if the user quits meanwhile, since
  // deleting a running QProcess would kill it, and with it the program it is launching. It
  // deletes itself once it has ended.
  auto* opener = new QProcess;
  opener->setProgram(program_);
  opener->setArguments({OpenerArgument(name)});
  // No pipes: the opener's messages reach our terminal, and a program it starts holds no
  // pipe of ours open.
  opener->setProcessChannelMode(QProcess::ForwardedChannels);
  opener->setStandardInputFile(QProcess::nullDevice());

  QElapsedTimer running;
  running.start();
  const int launchTimeMs = launchTimeMs_;
  QObject::connect(opener, &QProcess::finished, opener, &QObject::deleteLater);
  // Queued, so that the failure is told from the event loop even where the opener cannot
  // start at all, which start() may find out before it returns.
  QObject::connect(
      opener, &QProcess::finished, &context,
      [running, launchTimeMs, failed](int exitCode, QProcess::ExitStatus status) {
        const bool opened = status == QProcess::NormalExit && exitCode == 0;
        if (!opened && running.elapsed() < launchTimeMs) failed();
      },
      Qt::QueuedConnection);
  QObject::connect(opener, &QProcess::errorOccurred, opener, [opener](QProcess::ProcessError e) {
    if (e == QProcess::FailedToStart) opener->deleteLater();
  });
  QObject::connect(
      opener, &QProcess::errorOccurred, &context,
      [failed](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) failed();
      },
      Qt::QueuedConnection);
  opener->start();
}

}  // namespace kerno
