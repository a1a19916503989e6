#pragma once

#include <functional>

#include "engine/read/log_file.h"

namespace kerno {

// Runs read(), the whole reading of `log`, and makes sure that what it gave is the file's.
// A regular file that became shorter than it was when opened fails with the read error that
// says so, however the reading went: the bytes read may mix the file's old lines with what
// was written after the cut, and a failure of the reading itself (a vanished page, compressed
// data cut short) came of the cut. Memory or threads that ran out become a ResourceShortage of
// this log. A growing file is no failure: the bytes it held when opened are what is read.
void CheckedRead(const LogFile& log, const std::function<void()>& read);

}  // namespace kerno
