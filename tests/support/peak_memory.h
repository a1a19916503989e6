#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/child_process.h"

namespace kerno::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// Expects the child's peak resident size to be at most `limitMiB`. Sanitizer builds are not held
// to it: the sanitizer's shadow memory and quarantine swell every figure.
inline void ExpectPeakAtMostMiB(const ChildOutcome& run, std::int64_t limitMiB,
                                const std::string& label = {}) {
  if (kSanitizedBuild) return;
  EXPECT_LE(run.peakKiB, limitMiB * 1024)
      << label << " peak resident size " << run.peakKiB / 1024 << " MiB";
}

}  // namespace kerno::test
