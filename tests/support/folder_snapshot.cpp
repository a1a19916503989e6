#include "tests/support/folder_snapshot.h"

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <sstream>

namespace kerno::test {

namespace fs = std::filesystem;

namespace {

// FNV-1a over the file's bytes, read in blocks so that a huge log costs no memory.
std::uint64_t DigestOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return 0;  // a file closed to us; its size and time still tell a change
  std::uint64_t hash = 1469598103934665603u;
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
      hash = (hash ^ static_cast<unsigned char>(block[i])) * 1099511628211u;
    }
  }
  return hash;
}

}  // namespace

FolderSnapshot SnapshotOf(const fs::path& folder) {
  FolderSnapshot snapshot;
  for (const auto& entry :
       fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied)) {
    struct stat status {};
    if (lstat(entry.path().c_str(), &status) != 0) continue;  // gone while we looked
    std::ostringstream item;
    item << std::oct << (status.st_mode & 07777) << std::dec;
    if (S_ISLNK(status.st_mode)) {
      item << " link -> " << fs::read_symlink(entry.path()).string();
    } else if (S_ISDIR(status.st_mode)) {
      item << " folder";
    } else if (S_ISREG(status.st_mode)) {
      item << " file " << status.st_size << " bytes, modified " << status.st_mtim.tv_sec << "."
           << status.st_mtim.tv_nsec << ", digest " << std::hex << DigestOf(entry.path());
    } else {
      item << " other";
    }
    snapshot[fs::relative(entry.path(), folder).string()] = item.str();
  }
  return snapshot;
}

}  // namespace kerno::test
