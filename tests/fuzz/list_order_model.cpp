/*
 * Decodes two CP932 names to UTF-16 and compares them with one ICU collator, made on first use and
 * kept; the raw bytes break ties.
 */
#include "tests/fuzz/list_order_model.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/text/cp932.h"
#include "tests/fuzz/fuzz_check.h"

namespace kerno::fuzz {

namespace {

UCollator* JapaneseCollator() {
  static UCollator* const collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* c = ucol_open("ja", &status);
    Require(U_SUCCESS(status), "ICU has no collator for ja");
    ucol_setStrength(c, UCOL_SECONDARY);
    return c;
  }();
  return collator;
}

}  // namespace

bool ListBefore(std::string_view a, std::string_view b) {
  const std::u16string x = DecodeCp932ToUtf16(a);
  const std::u16string y = DecodeCp932ToUtf16(b);
  const UCollationResult order =
      ucol_strcoll(JapaneseCollator(), x.data(), static_cast<int32_t>(x.size()), y.data(),
                   static_cast<int32_t>(y.size()));
  // Secondary strength ignores case, so "A" and "a" come out equal here and their bytes, 0x41
  // before 0x61, decide. Two different names therefore never tie.
  if (order != UCOL_EQUAL) return order == UCOL_LESS;
  const int bytes = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  return bytes != 0 ? bytes < 0 : a.size() < b.size();
}

}  // namespace kerno::fuzz
