#pragma once

#include <stdexcept>
#include <string>

namespace kerno {

// An expected failure of a run, carrying the message the user sees (UTF-8).
class RunError : public std::runtime_error {
 public:
  enum class Kind {
    MissingName,  // a guard refused to start: nothing was opened
    FileError,    // a file could not be opened, read or written: the report is as it was
    Cancelled,    // the user stopped the run: the report is as it was, nothing is shown
  };
  RunError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

}  // namespace kerno
