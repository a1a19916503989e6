#pragma once

#include <cstdio>
#include <cstdlib>

// KERNO_ASSERT(condition): a contract of the code, checked in debug and sanitizer builds
// (KERNO_CHECK_CONTRACTS), where a broken one ends the process with the place and the
// condition; free in release builds. For bugs only: an expected failure (a file that cannot be
// read) is a RunError carrying the user's message.
#if defined(KERNO_CHECK_CONTRACTS)
#define KERNO_ASSERT(condition)       \
  ((condition) ? static_cast<void>(0) \
               : ::kerno::contract_detail::Broken(#condition, __FILE__, __LINE__))
#else
#define KERNO_ASSERT(condition) static_cast<void>(sizeof(static_cast<bool>(condition)))
#endif

namespace kerno::contract_detail {

[[noreturn]] inline void Broken(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: contract broken: %s\n", file, line, condition);
  std::abort();
}

}  // namespace kerno::contract_detail
