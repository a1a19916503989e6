#pragma once

#include <functional>
#include <vector>

#include "engine/read/log_file.h"

namespace kerno {

// Runs read(), the whole reading of `logs` (one file, or the files read side by side), and
// makes sure that what it gave is the files'. A regular file among them that became shorter
// than it was when opened fails with the read error that says so, however the reading went:
// the bytes read may mix the file's old lines with what was written after the cut, and a
// failure of the reading itself (a vanished page, compressed data cut short) came of the cut.
// Memory or threads that ran out become a ResourceShortage of the first of them. A growing
// file is no failure: the bytes it held when opened are what is read.
void CheckedRead(const std::vector<const LogFile*>& logs, const std::function<void()>& read);

}  // namespace kerno
