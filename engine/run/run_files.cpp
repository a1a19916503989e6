#include "engine/run/run_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "base/contract.h"
#include "base/files/output_place.h"
#include "engine/messages.h"
#include "engine/rotation_order.h"
#include "engine/run_error.h"
#include "engine/threads/cancel_point.h"
#include "engine/threads/worker_threads.h"

namespace kerno {

namespace {

// Where a name leads (OutputPlace): the file it reaches through any links or the descriptor it
// names, or, for a file that does not exist yet, the folder it would be made in and its name
// there. Nothing when that cannot be told (the output's own opening then fails with the
// reason).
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
  try {
    const OutputPlace place(name);
    if (const std::optional<struct stat>& file = place.existing())
      return FileIdentity{file->st_dev, file->st_ino, {}};
    return FileIdentity{place.folderStatus().st_dev, place.folderStatus().st_ino, place.leaf()};
  } catch (const std::system_error&) {
    return std::nullopt;
  }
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

RunFiles::RunFiles(const RunSetup& setup, const TallyInputs& inputs) {
  keeps = !setup.keep.name.empty();
  OutputNames outputs = setup.outputs;
  if (keeps) outputs.savedTally = setup.keep.name;
  const auto lock = [&](const std::string& name) {
    struct stat status {};
    if (stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) return;  // a pipe
    std::function<void()> busy;
    if (setup.waitForTally)
      busy = [&] {
        if (setup.observer != nullptr) setup.observer->Notice(kWaitingForTally + name);
      };
    try {
      locks.emplace_back(name, busy, [] { ThrowIfCancelled(); });
    } catch (const std::system_error& e) {
      ThrowReportError(name, std::strerror(e.code().value()));
    }
    if (!locks.back().held())
      throw RunError(RunError::Kind::FileError, std::string(kTallyInUse) + "\n" + name);
  };
  const auto exists = [](const std::string& name) {
    struct stat status {};
    return stat(name.c_str(), &status) == 0 || errno != ENOENT;
  };
  // A kept tally, or one that a run reads, must have read marks to say what it counted.
  const auto marked = [](const TallyFile& tally) {
    const std::string_view bytes = tally.head().SectionBytes(tally_format::kMarksSection);
    if (bytes.empty())
      throw RunError(RunError::Kind::FileError,
                     std::string(kTallyWithoutMarks) + "\n" + tally.name());
    return *ReadMarks::Decode(bytes);
  };
  const auto addTally = [&](const std::string& name) {
    tallyFiles.push_back(std::make_unique<TallyFile>(name));
    tallyFiles.back()->RefuseOtherInputs(inputs);
    stretches.push_back(SourceStretch{{}, tallyFiles.back().get()});
  };
  if (!outputs.savedTally.empty()) lock(outputs.savedTally);
  if (keeps && exists(setup.keep.name)) {
    addTally(setup.keep.name);
    keptMarks = marked(*tallyFiles.back());
  } else if (keeps && !setup.keep.after.empty() && exists(setup.keep.after)) {
    lock(setup.keep.after);
    const TallyFile after(setup.keep.after);
    after.RefuseOtherInputs(inputs);
    startMarks = marked(after);
  }

  const auto addLog = [&](std::unique_ptr<LogFile> log) {
    if (keeps && !log->IsRegular())
      throw RunError(RunError::Kind::FileError, std::string(kStreamNotKept) + "\n" + log->name());
    logFiles.push_back(std::move(log));
    logs.push_back(logFiles.back().get());
    if (stretches.empty() || stretches.back().tally != nullptr) stretches.emplace_back();
    stretches.back().logs.push_back(logs.back());
  };
  for (const LogSource& source : setup.sources) {
    switch (source.kind) {
      case LogSource::Kind::Tally:
        addTally(source.name);
        break;
      case LogSource::Kind::Log:
        addLog(std::make_unique<LogFile>(source.name));
        break;
      case LogSource::Kind::Rotated: {
        // A rotation may move or remove a file between its listing and its opening: one that
        // is gone by then is left out, and read where it went by the next run.
        bool any = false;
        for (const std::string& name : RotatedLogs(source.name)) {
          if (access(name.c_str(), F_OK) != 0 && errno == ENOENT) continue;
          addLog(std::make_unique<LogFile>(name));
          any = true;
        }
        if (!any)
          throw RunError(RunError::Kind::FileError, std::string(kCannotOpenLog) + "\n" +
                                                        source.name + "\n" + std::strerror(ENOENT));
        break;
      }
    }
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
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    try {
      outputs[i]->Commit();
    } catch (const RunError& error) {
      if (i == 0) throw;
      std::string message = std::string(error.what()) + "\n" + kOutputsBehind;
      for (std::size_t j = i; j < outputs.size(); ++j) message += "\n" + outputs[j]->name();
      throw RunError(error.kind(), message);
    }
  }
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
