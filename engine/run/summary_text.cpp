/*
 * Builds the one-sentence result as UTF-8, which is why the CP932 stamps are decoded before they
 * are joined.
 */
#include "engine/run/summary_text.h"

#include "report/cp932.h"
#include "report/report_lines.h"

namespace kerno {

std::string SummaryText(const LogStamps& stamps, std::uint64_t count) {
  return DecodeCp932(stamps.first) + " から " + DecodeCp932(stamps.last) + " の間でTOTALで " +
         report_lines::BlankDecimal(count) + " 件のアクセスがありました。";
}

}  // namespace kerno
