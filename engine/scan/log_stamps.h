#pragma once

#include <string>

namespace kerno {

// The day stamps of a log's first and last lines, as CP932 bytes. A log without a line has
// none: both are empty and `lines` is false. A line may still give an empty stamp, so only
// `lines` tells whether the log had any.
struct LogStamps {
  std::string first;
  std::string last;
  bool lines = false;

  bool operator==(const LogStamps&) const = default;
};

// The stamps of `earlier` followed by `later`, as of one log: the first stamp of the first of
// them that has a line, and the last stamp of the last.
inline LogStamps FollowedBy(const LogStamps& earlier, const LogStamps& later) {
  if (!later.lines) return earlier;
  if (!earlier.lines) return later;
  return LogStamps{earlier.first, later.last, true};
}

}  // namespace kerno
