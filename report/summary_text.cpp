#include "report/summary_text.h"

#include "base/text/cp932.h"
#include "report/report_lines.h"

namespace kerno {

std::string SummaryText(const LogStamps& stamps, std::uint64_t count) {
  // Made in one buffer: a long stamp is copied once.
  std::string text;
  text.reserve(stamps.first.size() + stamps.last.size() + 96);
  AppendDecodedCp932(stamps.first, text);
  text += " から ";
  AppendDecodedCp932(stamps.last, text);
  text += " の間でTOTALで ";
  text += report_lines::BlankDecimal(count);
  text += " 件のアクセスがありました。";
  return text;
}

}  // namespace kerno
