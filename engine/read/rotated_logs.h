#pragma once

#include <string>
#include <vector>

#include "engine/rotation_order.h"

namespace kerno {

// The log `path` and the logs that a rotation made of it, as logrotate names them, in their
// rotation order (SortInRotationOrder), oldest first and `path` last: its folder's files named
// path.N or path-DIGITS, either perhaps with .gz, .zst, .xz or .bz2 after it. Only those that
// exist are named, each as `path`'s folder and its name there. Throws RunError with the
// log-open message when the folder cannot be read.
std::vector<std::string> RotatedLogs(const std::string& path);

}  // namespace kerno
