#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/read/log_file.h"
#include "report/report_file.h"

namespace kerno {

// The files of one run: the log files, opened for reading, and the report's replacement,
// prepared beside it. Refuses a report that is one of the logs; throws RunError with the
// user's message.
struct RunFiles {
  std::vector<std::unique_ptr<LogFile>> logFiles;
  std::vector<const LogFile*> logs;
  ReportFile report;
  RunFiles(const std::string& logName, const std::vector<std::string>& followingLogNames,
           const std::string& reportName);
  // Makes the files ready for the run to start over: the logs to be read again from their
  // start, the report empty. False when it cannot: a log is a pipe or a device, or the report
  // has sent lines to one.
  bool StartOver();
};

// Throws RunError with the report-write message for the report `name`.
[[noreturn]] void ThrowReportError(const std::string& name, const std::string& reason);

}  // namespace kerno
