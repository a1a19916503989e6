#pragma once

#include <string>
#include <string_view>

// Pieces of JSON text (RFC 8259), in UTF-8, appended to a buffer.
namespace kerno::json_text {

// The text as a JSON string, quotes included, with the quotation mark, the reverse solidus and
// the control characters U+0000 to U+001F escaped. The text must be well-formed UTF-8.
void AppendString(std::string& out, std::string_view utf8);

// The CP932 bytes decoded (a unit that does not decode becomes U+FFFD), as a JSON string.
void AppendDecodedString(std::string& out, std::string_view cp932);

// The bytes as a JSON string of lower-case hexadecimal digits, two a byte.
void AppendHexString(std::string& out, std::string_view bytes);

// Whether the bytes are well-formed UTF-8 (no stray, overlong or surrogate sequence).
bool IsWellFormedUtf8(std::string_view bytes);

// The bytes with each ill-formed UTF-8 sequence replaced by U+FFFD.
std::string WellFormedUtf8(std::string_view bytes);

}  // namespace kerno::json_text
