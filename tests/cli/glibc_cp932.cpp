/*
 * Converts UTF-8 text to CP932 with a single iconv call, and throws when the converter is missing
 * or the text cannot be converted.
 */
#include "tests/cli/glibc_cp932.h"

#include <iconv.h>

#include <stdexcept>

namespace kerno::test {

std::string Cp932(std::string_view utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP932 converter");
  std::string in(utf8);
  std::string out(in.size() * 2 + 16, '\0');
  char* inPtr = in.data();
  size_t inLeft = in.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  const size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1)) {
    throw std::runtime_error("no CP932 form for \"" + std::string(utf8) + "\"");
  }
  // iconv lowers outLeft by each byte it writes, so the difference is the length written.
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace kerno::test
