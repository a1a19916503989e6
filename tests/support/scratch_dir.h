#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kerno::test {

// A fresh folder for one test's files, removed with everything in it at the end. It is open
// to every user, so that a child running as another user can reach the files in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The full name of `name` inside the folder.
  std::string operator/(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

void WriteBytes(const std::string& name, std::string_view bytes);
std::string ReadBytes(const std::string& name);

}  // namespace kerno::test
