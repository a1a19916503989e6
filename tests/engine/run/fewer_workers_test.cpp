// A run short of memory or threads fails with the read error of its source wherever the
// shortage comes: inside the attempts, where fewer workers are tried first, or outside them.

#include "engine/run/fewer_workers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "engine/messages.h"

namespace kerno {
namespace {

TEST(ShortageAsReadError, AShortageOutsideTheAttemptsIsTheFirstSourcesReadError) {
  RunSetup setup;
  setup.sources = {LogSource::Log("access.log"), LogSource::Tally("older.tally")};
  try {
    WithShortageAsReadError(setup, []() -> int { throw std::bad_alloc(); });
    FAIL() << "the shortage went by";
  } catch (const RunError& error) {
    EXPECT_EQ(error.kind(), RunError::Kind::FileError);
    EXPECT_EQ(std::string(error.what()),
              std::string(kLogReadFailed) + "\naccess.log\n" + std::strerror(ENOMEM));
  }
}

TEST(ShortageAsReadError, OtherFailuresAndResultsPassAsTheyAre) {
  RunSetup setup;
  setup.sources = {LogSource::Log("access.log")};
  EXPECT_EQ(WithShortageAsReadError(setup, [] { return 7; }), 7);
  EXPECT_THROW(WithShortageAsReadError(setup, []() -> int { throw std::logic_error("x"); }),
               std::logic_error);
  try {
    WithShortageAsReadError(setup,
                            []() -> int { throw RunError(RunError::Kind::Cancelled, "stopped"); });
    FAIL() << "the stop went by";
  } catch (const RunError& error) {
    EXPECT_EQ(error.kind(), RunError::Kind::Cancelled);
  }
}

}  // namespace
}  // namespace kerno
