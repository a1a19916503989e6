#pragma once

#include <string>

namespace kerno {

// The named temporary files that an output is written into beside its target where the file
// system cannot make an unnamed one (O_TMPFILE), and which an unnamed one is linked in as just
// before it is renamed over the target: ".kerno-" and six letters or digits. Each is locked
// (flock) by the process that writes it for as long as it lives, so that a temporary whose lock
// anyone can take is the leftover of a run that is gone, killed before it could remove it.

// Whether `name` is such a temporary's name.
bool IsHiddenTemporaryName(const std::string& name);

// A new name of that form, for the folder to refuse if it holds one already (EEXIST).
std::string NewHiddenTemporaryName();

// Makes a new temporary in `folder` (a descriptor of it), locked, for writing and reading; sets
// `name` to its name there. Throws std::system_error with the reason.
int MakeHiddenTemporary(int folder, std::string& name);

// Removes from `folder` the temporaries of runs that are gone: those whose lock can be taken.
// What cannot be read or removed (another user's file, a folder that cannot be listed) is left.
void RemoveLeftoverTemporaries(int folder);

}  // namespace kerno
