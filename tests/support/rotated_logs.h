#pragma once

#include <cstdint>
#include <string>

// What the tests of kept tallies share: the lines of a server's log, in the order of their
// time stamps, and the compressions that logrotate gives its files.
namespace kerno::test {

// Lines first to first + count - 1 of a log that a server wrote one after another, a minute
// apart from May 1st, 2024 on: hosts, contents, images, 404 answers and line ends (LF, and some
// CR LF) as an access log holds them, each line's bytes decided by its number alone.
std::string ServerLines(std::uint64_t first, std::uint64_t count);

enum class Compressor { Gzip, Zstd, Xz, Bzip2 };

// The ending the compressor gives its files: ".gz", ".zst", ".xz", ".bz2".
const char* EndingOf(Compressor compressor);

// Compresses the file `name` into `name` and its ending and removes `name`, as logrotate does
// with the compressor's own program; fails the test when the program fails.
void Compress(const std::string& name, Compressor compressor);

}  // namespace kerno::test
