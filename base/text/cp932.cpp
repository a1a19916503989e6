#include "base/text/cp932.h"

#include <unicode/ucnv.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace kerno {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter that reports every unit it cannot map instead of substituting.
Converter OpenStrictConverter() {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open("windows-31j", &status));
  if (U_FAILURE(status)) {
    throw std::runtime_error(std::string("cannot open the windows-31j converter: ") +
                             u_errorName(status));
  }
  ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  return converter;
}

bool IsLeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
bool IsTrailByte(unsigned char b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

constexpr int kLeadCount = (0x9F - 0x81 + 1) + (0xFC - 0xE0 + 1);
constexpr int kTrailSpan = 0xFC - 0x40 + 1;

int LeadIndex(unsigned char lead) {
  return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 0x1F;
}

// Every CP932 unit decodes to one BMP character, so two tables cover the whole code page:
// one for the bytes that stand alone, one for the two-byte units.
struct DecodeTables {
  std::array<char16_t, 256> single{};
  std::array<char16_t, kLeadCount * kTrailSpan> pairs{};

  char16_t Pair(unsigned char lead, unsigned char trail) const {
    return pairs[LeadIndex(lead) * kTrailSpan + (trail - 0x40)];
  }
};

char16_t DecodeUnit(UConverter* converter, const char* bytes, int length) {
  UErrorCode status = U_ZERO_ERROR;
  ucnv_reset(converter);
  UChar out[4];
  const int32_t n = ucnv_toUChars(converter, out, 4, bytes, length, &status);
  if (U_FAILURE(status) || n != 1) return kReplacement;
  return out[0];
}

DecodeTables BuildDecodeTables() {
  const Converter converter = OpenStrictConverter();
  DecodeTables tables;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    if (b < 0x80) {
      // ICU's table swaps 0x1A, 0x1C and 0x7F; the log's control bytes are plain ASCII.
      tables.single[b] = static_cast<char16_t>(b);
    } else if (IsLeadByte(byte)) {
      tables.single[b] = kReplacement;  // a lead byte without its trail byte
    } else {
      const char unit[1] = {static_cast<char>(b)};
      tables.single[b] = DecodeUnit(converter.get(), unit, 1);
    }
  }
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!IsLeadByte(static_cast<unsigned char>(lead))) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      const char unit[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      tables.pairs[LeadIndex(static_cast<unsigned char>(lead)) * kTrailSpan + (trail - 0x40)] =
          IsTrailByte(static_cast<unsigned char>(trail)) ? DecodeUnit(converter.get(), unit, 2)
                                                         : kReplacement;
    }
  }
  return tables;
}

const DecodeTables& Tables() {
  static const DecodeTables tables = BuildDecodeTables();
  return tables;
}

// Walks the bytes unit by unit, as the structure of CP932 delimits them, handing each unit's
// character to `emit`.
template <typename Emit>
void ForEachCharacter(std::string_view cp932, Emit&& emit) {
  const DecodeTables& tables = Tables();
  const auto* p = reinterpret_cast<const unsigned char*>(cp932.data());
  const auto* end = p + cp932.size();
  while (p < end) {
    const unsigned char b = *p;
    if (b < 0x80) {
      emit(static_cast<char16_t>(b));
      ++p;
    } else if (IsLeadByte(b) && p + 1 < end && IsTrailByte(p[1])) {
      emit(tables.Pair(b, p[1]));
      p += 2;
    } else {
      emit(tables.single[b]);
      ++p;
    }
  }
}

// The CP932 bytes of one code point, or nothing. ICU drops some characters (the
// default-ignorable ones) without reporting them; an empty result counts as no CP932 form.
bool AppendEncoded(UConverter* converter, UChar32 c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return true;
  }
  UChar units[2];
  int32_t length = 0;
  U16_APPEND_UNSAFE(units, length, c);
  UErrorCode status = U_ZERO_ERROR;
  ucnv_reset(converter);
  char bytes[8];
  const int32_t n = ucnv_fromUChars(converter, bytes, sizeof bytes, units, length, &status);
  if (U_FAILURE(status) || n <= 0) return false;
  out.append(bytes, static_cast<std::size_t>(n));
  return true;
}

// "&#x" + upper-case hexadecimal code point + ";", the form of ICU's XML hex escape.
void AppendReference(UChar32 c, std::string& out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char digits[8];
  int count = 0;
  auto value = static_cast<std::uint32_t>(c);
  do {
    digits[count++] = kDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  out += "&#x";
  while (count > 0) out.push_back(digits[--count]);
  out.push_back(';');
}

// Calls `onCharacter(c)` for each code point of the UTF-8 text; an ill-formed sequence is
// U+FFFD. Stops when onCharacter returns false.
template <typename OnCharacter>
bool ForEachCodePoint(std::string_view utf8, OnCharacter&& onCharacter) {
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) c = kReplacement;
    if (!onCharacter(c)) return false;
  }
  return true;
}

// Which units decode to a character whose CP932 form is the unit itself: not those that become
// U+FFFD, nor the duplicates (the NEC and IBM rows) that encode back to another unit.
struct ExactTables {
  std::array<bool, 256> single{};
  std::array<bool, kLeadCount * kTrailSpan> pairs{};
};

ExactTables BuildExactTables() {
  const DecodeTables& decode = Tables();
  const Converter converter = OpenStrictConverter();
  auto encodesBack = [&](char16_t c, std::string_view unit) {
    std::string bytes;
    return c != kReplacement && AppendEncoded(converter.get(), c, bytes) && bytes == unit;
  };
  ExactTables tables;
  for (int b = 0; b < 256; ++b) {
    const char unit[1] = {static_cast<char>(b)};
    tables.single[b] = b < 0x80 || encodesBack(decode.single[b], std::string_view(unit, 1));
  }
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!IsLeadByte(static_cast<unsigned char>(lead))) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      const char unit[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      tables.pairs[LeadIndex(static_cast<unsigned char>(lead)) * kTrailSpan + (trail - 0x40)] =
          encodesBack(
              decode.Pair(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)),
              std::string_view(unit, 2));
    }
  }
  return tables;
}

const ExactTables& Exact() {
  static const ExactTables tables = BuildExactTables();
  return tables;
}

}  // namespace

std::optional<std::string> EncodeCp932(std::string_view utf8) {
  const Converter converter = OpenStrictConverter();
  std::string out;
  out.reserve(utf8.size());
  const bool complete =
      ForEachCodePoint(utf8, [&](UChar32 c) { return AppendEncoded(converter.get(), c, out); });
  if (!complete) return std::nullopt;
  return out;
}

std::string EncodeCp932WithReferences(std::string_view utf8) {
  const Converter converter = OpenStrictConverter();
  std::string out;
  out.reserve(utf8.size());
  ForEachCodePoint(utf8, [&](UChar32 c) {
    if (!AppendEncoded(converter.get(), c, out)) AppendReference(c, out);
    return true;
  });
  return out;
}

std::string DecodeCp932(std::string_view cp932) {
  std::string out;
  AppendDecodedCp932(cp932, out);
  return out;
}

void AppendDecodedCp932(std::string_view cp932, std::string& utf8) {
  // Plain ASCII, the usual name, is the same in both.
  if (std::all_of(cp932.begin(), cp932.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    utf8.append(cp932);
    return;
  }
  // Every unit, of one byte or two, takes at most three UTF-8 bytes.
  const std::size_t start = utf8.size();
  utf8.resize(start + cp932.size() * 3);
  char* o = utf8.data() + start;
  ForEachCharacter(cp932, [&o](char16_t c) {
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *o++ = static_cast<char>(0xC0 | (c >> 6));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *o++ = static_cast<char>(0xE0 | (c >> 12));
      *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  });
  utf8.resize(static_cast<std::size_t>(o - utf8.data()));
}

bool DecodesExactly(std::string_view cp932) {
  const auto* p = reinterpret_cast<const unsigned char*>(cp932.data());
  const auto* end = p + cp932.size();
  while (p < end && *p < 0x80) ++p;
  if (p == end) return true;
  const ExactTables& exact = Exact();
  // The units as ForEachCharacter delimits them.
  while (p < end) {
    const unsigned char b = *p;
    if (b < 0x80) {
      ++p;
    } else if (IsLeadByte(b) && p + 1 < end && IsTrailByte(p[1])) {
      if (!exact.pairs[LeadIndex(b) * kTrailSpan + (p[1] - 0x40)]) return false;
      p += 2;
    } else {
      if (!exact.single[b]) return false;
      ++p;
    }
  }
  return true;
}

std::size_t Cp932PieceSize(std::string_view cp932, std::size_t most) {
  if (most >= cp932.size()) return cp932.size();
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(cp932[i]); };
  if (!IsLeadByte(byte(most - 1)) || !IsTrailByte(byte(most))) return most;
  // Within a run of lead bytes the units pair up from the run's start, every lead byte being
  // a trail byte as well.
  std::size_t leads = 0;
  while (leads < most && IsLeadByte(byte(most - 1 - leads))) ++leads;
  return leads % 2 == 0 ? most : most - 1;
}

std::u16string DecodeCp932ToUtf16(std::string_view cp932) {
  std::u16string out(cp932.size(), u'\0');
  char16_t* o = out.data();
  ForEachCharacter(cp932, [&o](char16_t c) { *o++ = c; });
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

}  // namespace kerno
