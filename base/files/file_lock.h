#pragma once

#include <functional>
#include <string>

namespace kerno {

// An exclusive lock on a file, which runs that replace the same file take in turn: held with
// flock() on a lock file beside the file that its name finally reaches (through symbolic
// links), named after it with ".lock" added. The file itself cannot carry the lock, since
// each run replaces it by a rename and a waiting run would hold the old one. The holder
// removes the lock file when it lets go; a run that waited then finds it gone and takes a new
// one, so that two runs never hold two lock files of one name at once. A lock file left by a
// run that was killed is taken over as it is.
class FileLock {
 public:
  // Takes the lock. When another holds it, `busy` is called once and the lock is asked for
  // again every 100 ms, with `stopCheck` (which may throw to give up) before each time; an
  // empty `busy` gives up at once, returning a lock that is not held. Throws
  // std::system_error with the system's reason when the lock file cannot be made.
  FileLock(const std::string& name, const std::function<void()>& busy,
           const std::function<void()>& stopCheck);
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;

  bool held() const { return fd_ >= 0; }

 private:
  std::string path_;  // of the lock file
  int fd_ = -1;
};

}  // namespace kerno
