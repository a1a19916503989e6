#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace kerno::test {

// Everything a run could have changed in a folder tree, entry by entry: the kind, the
// permission bits, a link's target, and a file's size, modification time and a digest of its
// bytes. Two equal snapshots mean that no file was added, removed, replaced or rewritten.
using FolderSnapshot = std::map<std::string, std::string>;

FolderSnapshot SnapshotOf(const std::filesystem::path& folder);

}  // namespace kerno::test
