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
};

// Throws RunError with the report-write message for the report `name`.
[[noreturn]] void ThrowReportError(const std::string& name, const std::string& reason);

}  // namespace kerno
