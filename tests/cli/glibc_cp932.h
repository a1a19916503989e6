#pragma once

#include <string>
#include <string_view>

namespace kerno::test {

// CP932 bytes of UTF-8 text by the C library's own converter, so that the expected reports
// do not come from the converter under test. Throws when a character has no CP932 form.
std::string Cp932(std::string_view utf8);

}  // namespace kerno::test
