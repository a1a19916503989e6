#include "base/files/hidden_temporary.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

namespace kerno {

namespace {

constexpr std::string_view kPrefix = ".kerno-";
constexpr std::string_view kLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomLetters = 6;

}  // namespace

bool IsHiddenTemporaryName(const std::string& name) {
  return name.size() == kPrefix.size() + kRandomLetters && name.starts_with(kPrefix) &&
         name.find_first_not_of(kLetters, kPrefix.size()) == std::string::npos;
}

std::string NewHiddenTemporaryName() {
  unsigned char random[kRandomLetters] = {};
  std::size_t got = 0;
  while (got < sizeof random) {
    const ssize_t n = getrandom(random + got, sizeof random - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
    if (n < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category());
  }
  std::string name(kPrefix);
  for (const unsigned char r : random) name += kLetters[r % kLetters.size()];
  return name;
}

int MakeHiddenTemporary(int folder, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = NewHiddenTemporaryName();
    const int fd =
        openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      throw std::system_error(errno, std::generic_category());
    }
    // Another run that lists the folder between the file's making and its locking takes it for
    // a leftover: that run holds the lock only while it removes the file, and the file is then
    // no longer linked, so that a new one is made. A file system without locks (ENOLCK) keeps
    // the file unlocked, as it keeps every other.
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat status {};
    if (fstat(fd, &status) == 0 && status.st_nlink > 0) return fd;
    close(fd);
  }
  throw std::system_error(EEXIST, std::generic_category());
}

void RemoveLeftoverTemporaries(int folder) {
  const int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return;
  DIR* entries = fdopendir(listed);
  if (entries == nullptr) {
    close(listed);
    return;
  }
  while (const dirent* entry = readdir(entries)) {
    const std::string name = entry->d_name;
    if (!IsHiddenTemporaryName(name)) continue;
    struct stat found {};
    if (fstatat(folder, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(found.st_mode))
      continue;
    const int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    if (fstat(fd, &opened) == 0 && opened.st_dev == found.st_dev && opened.st_ino == found.st_ino &&
        flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // Removed while it is locked, so that its maker, should it be alive after all and about to
      // lock it, finds it gone.
      unlinkat(folder, name.c_str(), 0);
    }
    close(fd);
  }
  closedir(entries);
}

}  // namespace kerno
