/*
 * Turns bytes into JSON string literals and checks or repairs UTF-8 before it goes into one.
 * AppendString does the quoting and escaping, and AppendDecodedString ends in it after decoding.
 * Neither it nor the escaping looks for ill-formed UTF-8, so a caller with unchecked text asks
 * IsWellFormedUtf8 first or passes the text through WellFormedUtf8.
 */
#include "report/json_text.h"

#include <unicode/utf8.h>

#include <cstdint>

#include "base/text/cp932.h"

namespace kerno::json_text {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

bool NeedsEscape(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\';
}

void AppendEscaped(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      out += "\\u00";
      out.push_back(kHexDigits[c >> 4]);
      out.push_back(kHexDigits[c & 0xF]);
  }
}

// Calls onCharacter(c, sequence) for each code point of the bytes, -1 for an ill-formed
// sequence (as ICU delimits it: its longest well-formed start).
template <class OnCharacter>
void ForEachSequence(std::string_view bytes, OnCharacter&& onCharacter) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c;
    // U8_NEXT moves i past at least one byte, even for an ill-formed sequence, so the loop ends
    // and the pieces handed on cover the input without gaps.
    U8_NEXT(s, i, length, c);
    onCharacter(c,
                bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
}

}  // namespace

void AppendString(std::string& out, std::string_view utf8) {
  out.push_back('"');
  // Runs of bytes that stand as they are go in at once.
  std::size_t from = 0;
  // Going byte by byte is sound because every byte of a multi-byte UTF-8 character is 0x80 or
  // above and so never matches an escape. For a"b the loop adds a and the escaped quote, sets from
  // to 2, and the tail adds b.
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (!NeedsEscape(c)) continue;
    out.append(utf8, from, i - from);
    AppendEscaped(out, c);
    from = i + 1;
  }
  out.append(utf8, from, utf8.size() - from);
  out.push_back('"');
}

void AppendDecodedString(std::string& out, std::string_view cp932) {
  // Every byte below 0x80 is the same character in both; the usual name is only those.
  bool plain = true;
  for (const char c : cp932) plain = plain && static_cast<unsigned char>(c) < 0x80;
  if (plain) {
    AppendString(out, cp932);
    return;
  }
  // One buffer for each thread keeps its capacity between calls; clearing it keeps the text of an
  // earlier call out of this one.
  thread_local std::string decoded;
  decoded.clear();
  AppendDecodedCp932(cp932, decoded);
  AppendString(out, decoded);
}

void AppendHexString(std::string& out, std::string_view bytes) {
  out.push_back('"');
  for (const char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    // The high half comes first: 0x8A is written as 8a.
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 0xF]);
  }
  out.push_back('"');
}

bool IsWellFormedUtf8(std::string_view bytes) {
  bool wellFormed = true;
  ForEachSequence(bytes, [&](UChar32 c, std::string_view) { wellFormed = wellFormed && c >= 0; });
  return wellFormed;
}

std::string WellFormedUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  ForEachSequence(bytes, [&](UChar32 c, std::string_view sequence) {
    if (c >= 0) {
      out.append(sequence);
    } else {
      out += "\uFFFD";
    }
  });
  return out;
}

}  // namespace kerno::json_text
