#pragma once

#include <string>
#include <string_view>

namespace kerno::fuzz {

// A folder of this process's own under $TMPDIR (or /tmp) for the files a fuzz target writes;
// made on first use and removed with its files when the process ends normally.
const std::string& ScratchFolder();

// Replaces the named file in the scratch folder with the bytes; returns its path.
std::string WriteScratchFile(std::string_view name, std::string_view bytes);

// The whole file, or nothing when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

}  // namespace kerno::fuzz
