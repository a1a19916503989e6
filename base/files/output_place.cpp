#include "base/files/output_place.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <system_error>
#include <utility>

namespace kerno {

namespace {

constexpr int kMaxLinkHops = 40;  // as many as the kernel follows before ELOOP

[[noreturn]] void ThrowErrno(int error) {
  throw std::system_error(error, std::generic_category());
}

// A descriptor that closes itself.
class Held {
 public:
  explicit Held(int fd = -1) : fd_(fd) {}
  ~Held() {
    if (fd_ >= 0) close(fd_);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  int get() const { return fd_; }
  void Reset(int fd) {
    if (fd < 0) ThrowErrno(errno);
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

int OpenFolder(int at, const char* name) {
  return openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The components of a name in their order; empty ones (doubled slashes) and "." leave nothing.
void PutInFront(std::deque<std::string>& rest, const std::string& name) {
  std::deque<std::string> parts;
  std::size_t at = 0;
  while (at <= name.size()) {
    const std::size_t slash = std::min(name.find('/', at), name.size());
    std::string part = name.substr(at, slash - at);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    at = slash + 1;
  }
  rest.insert(rest.begin(), parts.begin(), parts.end());
}

std::string LinkText(int folder, const std::string& name, const struct stat& link) {
  std::string text(link.st_size > 0 ? static_cast<std::size_t>(link.st_size) + 1 : PATH_MAX, '\0');
  for (;;) {
    const ssize_t length = readlinkat(folder, name.c_str(), text.data(), text.size());
    if (length < 0) ThrowErrno(errno);
    if (static_cast<std::size_t>(length) < text.size()) {
      text.resize(static_cast<std::size_t>(length));
      return text;
    }
    text.resize(text.size() * 2);  // the link grew meanwhile
  }
}

// Whether a link of `link`'s owner in the folder `in` may be followed: in a sticky folder that
// anyone may write to, only a link of this process's user or of the folder's owner.
bool MayFollow(const struct stat& in, const struct stat& link) {
  if ((in.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  return link.st_uid == geteuid() || link.st_uid == in.st_uid;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `folder` is this process's own folder of descriptors (/proc/self/fd, and so
// /dev/fd, or the thread's), whose links stand for the open descriptors themselves.
bool IsOwnDescriptorFolder(int folder, const struct stat& status) {
  struct statfs system {};
  if (fstatfs(folder, &system) != 0 || system.f_type != PROC_SUPER_MAGIC) return false;
  for (const char* own : {"/proc/self/fd", "/proc/thread-self/fd"}) {
    struct stat ownStatus {};
    if (stat(own, &ownStatus) == 0 && SameFile(ownStatus, status)) return true;
  }
  return false;
}

// The descriptor that the entry `name` of the descriptor folder stands for, or -1 for a name
// that is not a number.
int DescriptorNamed(const std::string& name) {
  if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  return std::atoi(name.c_str());
}

}  // namespace

OutputPlace::OutputPlace(const std::string& name) {
  if (name.find_first_not_of(' ') == std::string::npos) ThrowErrno(EINVAL);
  std::deque<std::string> rest;
  PutInFront(rest, name);
  // A name that ends in a slash can only be a folder, which is not created here.
  bool mustBeFolder = name.back() == '/';
  Held folder;
  folder.Reset(OpenFolder(AT_FDCWD, name.front() == '/' ? "/" : "."));
  int hops = 0;
  while (!rest.empty()) {
    const std::string part = std::move(rest.front());
    rest.pop_front();
    if (part == "..") {
      folder.Reset(OpenFolder(folder.get(), ".."));
      continue;
    }
    struct stat status {};
    if (fstatat(folder.get(), part.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || !rest.empty()) ThrowErrno(errno);
      if (mustBeFolder) ThrowErrno(EISDIR);
      if (fstat(folder.get(), &folderStatus_) != 0) ThrowErrno(errno);
      // A descriptor that is not open is no file to make.
      if (DescriptorNamed(part) >= 0 && IsOwnDescriptorFolder(folder.get(), folderStatus_))
        ThrowErrno(EBADF);
      leaf_ = part;
      folder_ = folder.Release();
      return;
    }
    if (S_ISLNK(status.st_mode)) {
      struct stat in {};
      if (fstat(folder.get(), &in) != 0) ThrowErrno(errno);
      const int descriptor = IsOwnDescriptorFolder(folder.get(), in) ? DescriptorNamed(part) : -1;
      if (descriptor >= 0) {
        if (!rest.empty() || mustBeFolder) ThrowErrno(ENOTDIR);
        struct stat file {};
        if (fstat(descriptor, &file) != 0) ThrowErrno(errno);
        descriptor_ = descriptor;
        existing_ = file;
        return;
      }
      if (!MayFollow(in, status)) ThrowErrno(EACCES);
      if (++hops > kMaxLinkHops) ThrowErrno(ELOOP);
      const std::string target = LinkText(folder.get(), part, status);
      if (target.empty()) ThrowErrno(ENOENT);
      if (rest.empty() && target.back() == '/') mustBeFolder = true;
      if (target.front() == '/') folder.Reset(OpenFolder(AT_FDCWD, "/"));
      PutInFront(rest, target);
      continue;
    }
    if (rest.empty() && !mustBeFolder) {
      if (S_ISDIR(status.st_mode)) ThrowErrno(EISDIR);
      if (fstat(folder.get(), &folderStatus_) != 0) ThrowErrno(errno);
      leaf_ = part;
      existing_ = status;
      folder_ = folder.Release();
      return;
    }
    if (!S_ISDIR(status.st_mode)) ThrowErrno(ENOTDIR);
    folder.Reset(OpenFolder(folder.get(), part.c_str()));
  }
  // The name ends in a folder: "/", "logs/", "..".
  ThrowErrno(EISDIR);
}

OutputPlace::~OutputPlace() {
  if (folder_ >= 0) close(folder_);
}

int OutputPlace::TakeFolder() {
  return std::exchange(folder_, -1);
}

}  // namespace kerno
