#pragma once

#include <string>
#include <vector>

namespace kerno {

// Puts log names in the order that a rotated log's files are read (--rotated): grouped by the
// log they were rotated from (in byte order of its folder and name), oldest first within each
// group: the numbered ones (NAME.N, also compressed: .gz, .zst, .xz, .bz2; the higher N the
// older, and of one N the plain one first), then the dated ones (NAME-YYYYMMDD or any other
// digits, with the same endings, in the order of their numbers), then the log itself.
// kerno-farm orders the logs that a pattern matches on a worker by it.
void SortInRotationOrder(std::vector<std::string>& names);

// The log `path` and the logs that a rotation made of it, as logrotate names them, in their
// rotation order, oldest first and `path` last: its folder's files named path.N or
// path-DIGITS, either perhaps with .gz, .zst, .xz or .bz2 after it. Only those that exist are
// named, each as `path`'s folder and its name there. Throws RunError with the log-open message
// when the folder cannot be read.
std::vector<std::string> RotatedLogs(const std::string& path);

}  // namespace kerno
