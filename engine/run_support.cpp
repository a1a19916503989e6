/*
 * Shared steps at the start and end of a run: opening the logs and the report, preparing the
 * excluded text for the scan, and writing the report. RunFiles comes first, as it holds the files
 * that the later steps use. WriteAnalysisReport wraps the caller's body in heading and footer and
 * goes through WriteReport, which commits after the last line. A std::system_error from preparing,
 * writing or committing the report becomes a RunError with the report's name and the system's
 * reason.
 */
#include "run_support.h"

#include <malloc.h>
#include <sys/stat.h>

#include <cstring>
#include <system_error>

#include "cp932.h"
#include "report_lines.h"
#include "run_command.h"

namespace kerno {

namespace {

[[noreturn]] void ThrowReportError(const std::string& name, const std::string& reason) {
  throw RunError(RunError::Kind::FileError,
                 std::string(kCannotWriteReport) + "\n" + name + "\n" + reason);
}

std::vector<std::unique_ptr<LogFile>> OpenLogs(const std::string& logName,
                                               const std::vector<std::string>& followingLogNames) {
  std::vector<std::unique_ptr<LogFile>> logs;
  logs.push_back(std::make_unique<LogFile>(logName));
  for (const std::string& name : followingLogNames) logs.push_back(std::make_unique<LogFile>(name));
  return logs;
}

// The pointers own nothing. Each LogFile has its own heap allocation, so they stay valid if the
// vector of owners is moved, and for as long as those owners live.
std::vector<const LogFile*> Pointers(const std::vector<std::unique_ptr<LogFile>>& files) {
  std::vector<const LogFile*> logs;
  for (const auto& f : files) logs.push_back(f.get());
  return logs;
}

// The same file under any name (another spelling, a symbolic or a hard link) is refused: the
// report would replace the log being read.
ReportFile OpenReport(const std::vector<const LogFile*>& logs, const std::string& reportName) {
  struct stat report {};
  // When stat fails, as for a report that does not exist yet, there is no file to compare with the
  // logs, and ReportFile is left to accept or refuse the name.
  if (stat(reportName.c_str(), &report) == 0) {
    // Device and inode are compared together, since an inode number is unique only within its file
    // system: inode 12 on two disks is two files.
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

const std::string& MainPageNameBytes() {
  // Encoded on the first call and kept until the process ends, so callers may hold on to the
  // reference.
  static const std::string bytes = *EncodeCp932(kMainPageName);
  return bytes;
}

void ReturnFreedMemory() {
  malloc_trim(0);
}

std::string_view ExcludeBytes(const SearchTerm& exclude) {
  if (!exclude.matchable) return {};
  // A line never holds a line end, so such a text is never found.
  if (exclude.bytes.find_first_of("\r\n") != std::string::npos) return {};
  // The view points into `exclude`, which must therefore outlive the scan that uses it.
  return exclude.bytes;
}

// Members are initialised in the order of their declaration, and each step needs the one before:
// `logs` points into `logFiles`, and OpenReport compares the report with the opened `logs`.
RunFiles::RunFiles(const std::string& logName, const std::vector<std::string>& followingLogNames,
                   const std::string& reportName)
    : logFiles(OpenLogs(logName, followingLogNames)),
      logs(Pointers(logFiles)),
      report(OpenReport(logs, reportName)) {}

void WriteReport(RunFiles& files, const std::string& reportName,
                 const std::function<void(ReportFile&)>& write) {
  try {
    write(files.report);
    // Reached only when `write` returns normally; an exception from it skips the commit. A
    // RunError thrown inside `write` is no std::system_error and passes through with its own
    // message.
    files.report.Commit();
  } catch (const std::system_error& e) {
    ThrowReportError(reportName, std::strerror(e.code().value()));
  }
}

void WriteAnalysisReport(RunFiles& files, const std::string& reportName, const LogStamps& stamps,
                         const std::string& analysisLine,
                         const std::function<void(ReportFile&)>& body) {
  namespace lines = report_lines;
  WriteReport(files, reportName, [&](ReportFile& report) {
    report.WriteLine(lines::DocumentStart());
    report.WriteLine(lines::Title());
    report.WriteLine(lines::DateSpan(stamps.first, stamps.last));
    report.WriteLine(analysisLine);
    report.WriteLine(lines::ClosingTitle());
    body(report);
    report.WriteLine(lines::FooterTable());
    report.WriteLine(lines::FooterBody());
  });
}

void WriteRankedTable(ReportFile& report, const std::string& headerCells,
                      const std::vector<TallyEntry>& entries, std::string_view fragment,
                      std::string_view tail, RowLine rowLine) {
  namespace lines = report_lines;
  report.WriteLine(lines::TableStart());
  report.WriteLine(lines::RowStart());
  report.WriteLine(headerCells);
  report.WriteLine(lines::RowEnd());
  WalkTally(entries, fragment, tail, [&](std::uint64_t rank, const std::string& shown) {
    report.WriteLine(rowLine(rank, shown));
  });
  report.WriteLine(lines::TableEnd());
}

// The stamps are CP932 bytes from the log and are decoded before joining the UTF-8 text around
// them.
std::string SummaryText(const LogStamps& stamps, std::uint64_t count) {
  return DecodeCp932(stamps.first) + " から " + DecodeCp932(stamps.last) + " の間でTOTALで " +
         report_lines::BlankDecimal(count) + " 件のアクセスがありました。";
}

}  // namespace kerno
