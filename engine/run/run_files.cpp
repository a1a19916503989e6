#include "engine/run/run_files.h"

#include <sys/stat.h>

#include <cstring>
#include <system_error>

#include "engine/messages.h"
#include "engine/run_error.h"

namespace kerno {

namespace {

std::vector<std::unique_ptr<LogFile>> OpenLogs(const std::string& logName,
                                               const std::vector<std::string>& followingLogNames) {
  std::vector<std::unique_ptr<LogFile>> logs;
  logs.push_back(std::make_unique<LogFile>(logName));
  for (const std::string& name : followingLogNames) logs.push_back(std::make_unique<LogFile>(name));
  return logs;
}

std::vector<const LogFile*> Pointers(const std::vector<std::unique_ptr<LogFile>>& files) {
  std::vector<const LogFile*> logs;
  for (const auto& f : files) logs.push_back(f.get());
  return logs;
}

// The same file under any name (another spelling, a symbolic or a hard link) is refused: the
// report would replace the log being read.
ReportFile OpenReport(const std::vector<const LogFile*>& logs, const std::string& reportName) {
  struct stat report {};
  if (stat(reportName.c_str(), &report) == 0) {
    for (const LogFile* log : logs)
      if (report.st_dev == log->status().st_dev && report.st_ino == log->status().st_ino)
        throw RunError(RunError::Kind::FileError, kReportIsLog);
  }
  try {
    return ReportFile(reportName);
  } catch (const std::system_error& e) {
    ThrowReportError(reportName, std::strerror(e.code().value()));
  }
}

}  // namespace

void ThrowReportError(const std::string& name, const std::string& reason) {
  throw RunError(RunError::Kind::FileError,
                 std::string(kCannotWriteReport) + "\n" + name + "\n" + reason);
}

RunFiles::RunFiles(const std::string& logName, const std::vector<std::string>& followingLogNames,
                   const std::string& reportName)
    : logFiles(OpenLogs(logName, followingLogNames)),
      logs(Pointers(logFiles)),
      report(OpenReport(logs, reportName)) {}

}  // namespace kerno
