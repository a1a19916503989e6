/*
 * Keeps one temporary folder for the process and reads and writes whole files as raw bytes, with
 * writes confined to names joined to that folder's path.
 */
#include "tests/fuzz/scratch_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/fuzz/fuzz_check.h"

namespace kerno::fuzz {

namespace {

struct Folder {
  std::string path;
  Folder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kerno-fuzz-XXXXXX";
    // mkdtemp fills in the X's in place, so pattern holds the real path only after this call.
    Require(mkdtemp(pattern.data()) != nullptr, "cannot make the scratch folder", pattern);
    path = pattern;
  }
  ~Folder() {
    // With an error_code remove_all reports a failure there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

const std::string& ScratchFolder() {
  static const Folder folder;
  return folder.path;
}

std::string WriteScratchFile(std::string_view name, std::string_view bytes) {
  const std::string path = ScratchFolder() + "/" + std::string(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a late write error still shows in the check below.
  out.close();
  Require(out.good(), "cannot write a scratch file", path);
  return path;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace kerno::fuzz
