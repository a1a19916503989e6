#include "engine/run/run_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "base/files/output_place.h"
#include "engine/messages.h"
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
  // output would replace a log being read, the report or the JSON a tally, or one output
  // another.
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
  if (!outputs.json.empty()) {
    const std::optional<FileIdentity> jsonIdentity = IdentityOf(outputs.json);
    if (jsonIdentity) {
      for (const LogFile* log : logs)
        if (jsonIdentity->Is(log->status())) refuse(kReportIsLog, outputs.json);
      for (const auto& tally : tallyFiles)
        if (jsonIdentity->Is(tally->status())) refuse(kReportIsTally, outputs.json);
      if (reportIdentity && *reportIdentity == *jsonIdentity) refuse(kJsonIsReport, outputs.json);
      if (tallyIdentity && *tallyIdentity == *jsonIdentity) refuse(kReportIsTally, outputs.json);
    }
  }
  if (!outputs.report.empty()) report.emplace(outputs.report);
  if (!outputs.json.empty()) json.emplace(outputs.json);
  if (!outputs.savedTally.empty()) savedTally.emplace(outputs.savedTally);
}

void RunFiles::WriteBeside(const std::function<void(AtomicFile&)>& writeReport,
                           const std::function<void(AtomicFile&)>& writeJson) {
  std::vector<std::pair<RunOutput*, const std::function<void(AtomicFile&)>*>> tasks;
  if (report) tasks.emplace_back(&*report, &writeReport);
  if (json) tasks.emplace_back(&*json, &writeJson);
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
  std::vector<RunOutput*> outputs;  // at most the three
  for (std::optional<RunOutput>* output : {&report, &json, &savedTally})
    if (*output) outputs.push_back(&**output);
  for (RunOutput* output : outputs) output->Complete();
  // The first rename is the point of no return.
  ThrowIfCancelled();
  for (RunOutput* output : outputs) output->Commit();
  // The files replaced are given back side by side, each on a thread of its own where one can
  // be started; the outputs are in place by now, so nothing here fails the run.
  std::array<std::jthread, 2> releases;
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
  for (std::optional<RunOutput>* output : {&report, &json, &savedTally})
    if (*output && !(*output)->StartOver()) return false;
  return true;
}

}  // namespace kerno
