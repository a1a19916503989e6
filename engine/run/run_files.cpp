#include "engine/run/run_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "base/contract.h"
#include "engine/messages.h"
#include "engine/run_error.h"
#include "engine/threads/cancel_point.h"
#include "engine/threads/worker_threads.h"

namespace kerno {

namespace {

// Where a name leads: the file it reaches through any links, or, for a file that does not exist
// yet, the folder it would be made in and its name there. Nothing when that cannot be told
// (the output's own opening then fails with the reason).
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string newName;  // empty for a file that exists

  bool operator==(const FileIdentity&) const = default;
  bool Is(const struct stat& file) const {
    return newName.empty() && device == file.st_dev && inode == file.st_ino;
  }
};

std::optional<FileIdentity> IdentityOf(const std::string& name) {
  constexpr int kMaxLinkHops = 40;
  std::string path = name;
  for (int hop = 0; hop <= kMaxLinkHops && !path.empty(); ++hop) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
      if (errno != ENOENT) return std::nullopt;
      const std::size_t slash = path.rfind('/');
      const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
      struct stat in {};
      if (stat(folder.c_str(), &in) != 0) return std::nullopt;
      return FileIdentity{in.st_dev, in.st_ino, path.substr(slash + 1)};
    }
    if (!S_ISLNK(status.st_mode)) return FileIdentity{status.st_dev, status.st_ino, {}};
    std::string link(PATH_MAX, '\0');
    const ssize_t length = readlink(path.c_str(), link.data(), link.size());
    if (length < 0) return std::nullopt;
    link.resize(static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    if (!link.empty() && link.front() != '/' && slash != std::string::npos)
      link = path.substr(0, slash + 1) + link;
    path = std::move(link);
  }
  return std::nullopt;
}

AtomicFile OpenOutput(const std::string& name) {
  try {
    // An output that waits for its reader, or is written to the end, may still be given up.
    return AtomicFile(name, [] { ThrowIfCancelled(); });
  } catch (const std::system_error& e) {
    ThrowReportError(name, std::strerror(e.code().value()));
  }
}

}  // namespace

void ThrowReportError(const std::string& name, const std::string& reason) {
  throw RunError(RunError::Kind::FileError,
                 std::string(kCannotWriteReport) + "\n" + name + "\n" + reason);
}

RunOutput::RunOutput(const std::string& name) : name_(name), file_(OpenOutput(name)) {}

void RunOutput::Write(const std::function<void(AtomicFile&)>& write) {
  try {
    write(file_);
  } catch (const std::system_error& e) {
    ThrowReportError(name_, std::strerror(e.code().value()));
  }
}

void RunOutput::Complete() {
  try {
    file_.Complete();
  } catch (const std::system_error& e) {
    ThrowReportError(name_, std::strerror(e.code().value()));
  }
}

void RunOutput::Commit() {
  try {
    file_.Commit();
  } catch (const std::system_error& e) {
    ThrowReportError(name_, std::strerror(e.code().value()));
  }
}

void RunOutput::ReleaseReplaced() {
  file_.ReleaseReplaced();
}

bool RunOutput::StartOver() {
  return file_.StartOver();
}

RunFiles::RunFiles(const LogSources& sources, const TallyInputs& inputs,
                   const OutputNames& outputs) {
  for (const LogSource& source : sources) {
    if (source.kind == LogSource::Kind::Tally) {
      tallyFiles.push_back(std::make_unique<TallyFile>(source.name));
      tallyFiles.back()->RefuseOtherInputs(inputs);
      stretches.push_back(SourceStretch{{}, tallyFiles.back().get()});
      continue;
    }
    logFiles.push_back(std::make_unique<LogFile>(source.name));
    logs.push_back(logFiles.back().get());
    if (stretches.empty() || stretches.back().tally != nullptr) stretches.emplace_back();
    stretches.back().logs.push_back(logs.back());
  }

  // The same file under any name (another spelling, a symbolic or a hard link) is refused: an
  // output would replace a log being read, the report, the JSON or the chart a tally, or one
  // output another.
  auto refuse = [](const char* message, const std::string& name) {
    throw RunError(RunError::Kind::FileError, std::string(message) + "\n" + name);
  };
  std::optional<FileIdentity> reportIdentity;
  if (!outputs.report.empty()) {
    reportIdentity = IdentityOf(outputs.report);
    if (reportIdentity) {
      for (const LogFile* log : logs)
        if (reportIdentity->Is(log->status()))
          throw RunError(RunError::Kind::FileError, kReportIsLog);
      for (const auto& tally : tallyFiles)
        if (reportIdentity->Is(tally->status())) refuse(kReportIsTally, outputs.report);
    }
  }
  std::optional<FileIdentity> tallyIdentity;
  if (!outputs.savedTally.empty()) {
    tallyIdentity = IdentityOf(outputs.savedTally);
    if (tallyIdentity) {
      for (const LogFile* log : logs)
        if (tallyIdentity->Is(log->status())) refuse(kReportIsLog, outputs.savedTally);
      if (reportIdentity && *reportIdentity == *tallyIdentity)
        refuse(kReportIsTally, outputs.report);
    }
  }
  // The identity of an output named `name`, refused where it is a log, a tally the run reads
  // or the tally it saves.
  const auto offTheSources = [&](const std::string& name) -> std::optional<FileIdentity> {
    if (name.empty()) return std::nullopt;
    const std::optional<FileIdentity> identity = IdentityOf(name);
    if (!identity) return identity;
    for (const LogFile* log : logs)
      if (identity->Is(log->status())) refuse(kReportIsLog, name);
    for (const auto& tally : tallyFiles)
      if (identity->Is(tally->status())) refuse(kReportIsTally, name);
    if (tallyIdentity && *tallyIdentity == *identity) refuse(kReportIsTally, name);
    return identity;
  };
  const auto same = [](const std::optional<FileIdentity>& a, const std::optional<FileIdentity>& b) {
    return a && b && *a == *b;
  };
  const std::optional<FileIdentity> jsonIdentity = offTheSources(outputs.json);
  if (same(jsonIdentity, reportIdentity)) refuse(kJsonIsReport, outputs.json);
  const std::optional<FileIdentity> chartIdentity = offTheSources(outputs.chart);
  if (same(chartIdentity, reportIdentity) || same(chartIdentity, jsonIdentity))
    refuse(kChartIsOutput, outputs.chart);
  if (!outputs.report.empty()) report.emplace(outputs.report);
  if (!outputs.json.empty()) json.emplace(outputs.json);
  if (!outputs.chart.empty()) chart.emplace(outputs.chart);
  if (!outputs.savedTally.empty()) savedTally.emplace(outputs.savedTally);
}

void RunFiles::WriteBeside(const std::function<void(AtomicFile&)>& writeReport,
                           const std::function<void(AtomicFile&)>& writeJson,
                           const std::function<void(AtomicFile&)>& writeChart) {
  std::vector<std::pair<RunOutput*, const std::function<void(AtomicFile&)>*>> tasks;
  if (report) tasks.emplace_back(&*report, &writeReport);
  if (json) tasks.emplace_back(&*json, &writeJson);
  if (chart) {
    KERNO_ASSERT(writeChart);
    tasks.emplace_back(&*chart, &writeChart);
  }
  if (tasks.empty()) return;
  std::atomic<bool> stop{false};
  RunOnThreads(
      static_cast<unsigned>(tasks.size()), stop,
      [&](unsigned task) {
        tasks[task].first->Write(*tasks[task].second);
        tasks[task].first->Complete();
      },
      Unstarted::RunOnCaller);
}

void RunFiles::Commit() {
  std::vector<RunOutput*> outputs;  // at most the four
  for (std::optional<RunOutput>* output : {&report, &json, &chart, &savedTally})
    if (*output) outputs.push_back(&**output);
  for (RunOutput* output : outputs) output->Complete();
  // The first rename is the point of no return.
  ThrowIfCancelled();
  for (RunOutput* output : outputs) output->Commit();
  // The files replaced are given back side by side, each on a thread of its own where one can
  // be started; the outputs are in place by now, so nothing here fails the run.
  std::array<std::jthread, 3> releases;
  for (std::size_t i = 1; i < outputs.size(); ++i) {
    try {
      releases[i - 1] = std::jthread([output = outputs[i]] { output->ReleaseReplaced(); });
    } catch (...) {
      outputs[i]->ReleaseReplaced();
    }
  }
  if (!outputs.empty()) outputs[0]->ReleaseReplaced();
}

bool RunFiles::StartOver() {
  for (const LogFile* log : logs)
    if (!log->IsRegular() || lseek(log->fd(), 0, SEEK_SET) != 0) return false;
  for (const auto& tally : tallyFiles)
    if (!S_ISREG(tally->status().st_mode)) return false;
  for (std::optional<RunOutput>* output : {&report, &json, &chart, &savedTally})
    if (*output && !(*output)->StartOver()) return false;
  return true;
}

}  // namespace kerno
