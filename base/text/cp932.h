#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kerno {

// Conversions between the program's UTF-8 text and the CP932 (Windows-31J) bytes of the
// log and the report. 0x00-0x7F are ASCII both ways.

// The CP932 bytes of the text, or nothing when a character has no CP932 form (a
// default-ignorable character such as U+200B counts as having none).
std::optional<std::string> EncodeCp932(std::string_view utf8);

// The CP932 bytes of the text; a character without a CP932 form becomes "&#xHHHH;"
// (its code point in upper-case hexadecimal).
std::string EncodeCp932WithReferences(std::string_view utf8);

// UTF-8 text of CP932 bytes; a unit that does not decode becomes U+FFFD.
std::string DecodeCp932(std::string_view cp932);
// The same, appended to `utf8`: for many texts into one buffer.
void AppendDecodedCp932(std::string_view cp932, std::string& utf8);

// Whether the bytes decode to text whose CP932 form is exactly these bytes again: false when a
// unit becomes U+FFFD, or is one of the duplicate codes (the NEC and IBM rows) whose character
// CP932 writes with another code. Where false, the decoded text alone loses the bytes.
bool DecodesExactly(std::string_view cp932);

// How many bytes at the start of `cp932`, `most` (2 or more) at most, end where a unit ends:
// `most`, or one fewer where a two-byte unit would be cut. A long text is decoded a piece at a time
// in pieces of this size, as the whole would be.
std::size_t Cp932PieceSize(std::string_view cp932, std::size_t most);

// UTF-16 text of CP932 bytes, for collation; a unit that does not decode becomes U+FFFD.
std::u16string DecodeCp932ToUtf16(std::string_view cp932);

}  // namespace kerno
