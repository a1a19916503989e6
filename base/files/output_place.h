#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

namespace kerno {

// Where writing to an output's name leads. The name is followed one component at a time, as
// the kernel follows it, with one rule kept whatever the system's setting: a symbolic link in a
// sticky folder that anyone may write to (/tmp) is followed only when it belongs to this
// process's user or to the folder's owner, since anyone could have planted it there (the rule
// of the kernel's protected_symlinks). A name that leads to one of this process's own open
// descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is that descriptor, not the file that
// the descriptor's link text names, which may lie in a folder the process may not enter or be
// deleted ("name (deleted)"). Failures throw std::system_error with the reason the kernel
// would give: EACCES for a link the rule refuses, EISDIR for a folder, ENOTDIR, ENOENT, ELOOP;
// EBADF for a descriptor that is not open, EINVAL for a blank name.
class OutputPlace {
 public:
  explicit OutputPlace(const std::string& name);
  ~OutputPlace();
  OutputPlace(const OutputPlace&) = delete;
  OutputPlace& operator=(const OutputPlace&) = delete;

  // The open descriptor that the name denotes, or -1.
  int descriptor() const { return descriptor_; }
  // Otherwise the folder that holds the file or would hold a new one (opened O_PATH), with its
  // status, and the file's name there.
  int folder() const { return folder_; }
  const struct stat& folderStatus() const { return folderStatus_; }
  const std::string& leaf() const { return leaf_; }
  // The file that the name reaches now (for a descriptor, its file), when there is one.
  const std::optional<struct stat>& existing() const { return existing_; }

  // Hands the folder's descriptor over to the caller, who closes it.
  int TakeFolder();

 private:
  int descriptor_ = -1;
  int folder_ = -1;
  struct stat folderStatus_ {};
  std::string leaf_;
  std::optional<struct stat> existing_;
};

}  // namespace kerno
