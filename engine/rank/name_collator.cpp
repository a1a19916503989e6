#include "engine/rank/name_collator.h"

#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uiter.h>
#include <unicode/uset.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "base/text/cp932.h"

namespace kerno {

namespace {

constexpr const char* kFallbackLocale = "ja";

// The language_TERRITORY part of a POSIX locale name: "ja_JP.UTF-8@x" gives "ja_JP".
std::string LocalePart(std::string_view name) {
  return std::string(name.substr(0, name.find_first_of(".@")));
}

// The locale that the C library would use for collation: the first of LC_ALL, LC_COLLATE
// and LANG that is set and not empty.
std::string EnvironmentLocale() {
  for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

UCollator* OpenCollator(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(name.c_str(), &status);
  if (U_FAILURE(status)) {
    ucol_close(collator);
    return nullptr;
  }
  // ICU answers a locale it knows nothing of with its root collation; such a locale (and
  // "C" or "POSIX", which ICU treats the same way) gets the fallback instead.
  UErrorCode typeStatus = U_ZERO_ERROR;
  const char* valid = ucol_getLocaleByType(collator, ULOC_VALID_LOCALE, &typeStatus);
  if (U_FAILURE(typeStatus) || valid == nullptr ||
      (std::string_view(valid) == "root" && name != "root")) {
    ucol_close(collator);
    return nullptr;
  }
  return collator;
}

// Whether the name is plain ASCII, which CP932 and UTF-16 share unit for unit.
bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// The UTF-16 text of a name: ASCII names of usual length are widened into a buffer on the
// stack; every other name is decoded as CP932.
class Utf16Name {
 public:
  explicit Utf16Name(std::string_view cp932) {
    if (cp932.size() <= kInline && IsAscii(cp932)) {
      for (std::size_t i = 0; i < cp932.size(); ++i)
        inline_[i] = static_cast<unsigned char>(cp932[i]);
      text_ = inline_;
      size_ = static_cast<std::int32_t>(cp932.size());
    } else {
      decoded_ = DecodeCp932ToUtf16(cp932);
      text_ = decoded_.data();
      size_ = static_cast<std::int32_t>(decoded_.size());
    }
  }
  Utf16Name(const Utf16Name&) = delete;
  Utf16Name& operator=(const Utf16Name&) = delete;
  const UChar* text() const { return text_; }
  std::int32_t size() const { return size_; }

 private:
  static constexpr std::size_t kInline = 256;
  UChar inline_[kInline];
  std::u16string decoded_;
  const UChar* text_;
  std::int32_t size_;
};

// Whether a contraction or a prefix rule of the collator is made only of ASCII characters.
bool JoinsAscii(const UCollator* collator) {
  UErrorCode status = U_ZERO_ERROR;
  USet* contractions = uset_openEmpty();
  ucol_getContractionsAndExpansions(collator, contractions, nullptr, true, &status);
  bool joins = U_FAILURE(status);
  for (std::int32_t i = 0, n = uset_getItemCount(contractions); i < n && !joins; ++i) {
    UChar32 first = 0;
    UChar32 last = 0;
    UChar text[64];
    UErrorCode itemStatus = U_ZERO_ERROR;
    const std::int32_t size = uset_getItem(contractions, i, &first, &last, text, 64, &itemStatus);
    // Single characters are no contractions; nor does any locale join 64 letters in one.
    if (size > 0 && U_SUCCESS(itemStatus))
      joins = std::all_of(text, text + size, [](UChar c) { return c < 0x80; });
  }
  uset_close(contractions);
  return joins;
}

// The number of collation elements of one character. ICU hands out an element too long for
// 32 bits as two, the second marked by 0xC0 in its low byte; that counts once.
int ElementCount(const UCollator* collator, UChar c) {
  UErrorCode status = U_ZERO_ERROR;
  UCollationElements* elements = ucol_openElements(collator, &c, 1, &status);
  int count = 0;
  while (U_SUCCESS(status)) {
    const std::int32_t element = ucol_next(elements, &status);
    if (element == UCOL_NULLORDER) break;
    if (element != 0 && (element & 0xC0) != 0xC0) ++count;
  }
  ucol_closeElements(elements);
  return U_SUCCESS(status) ? count : -1;
}

UCollationResult CompareUnits(const UCollator* collator, UChar a, UChar b) {
  return ucol_strcoll(collator, &a, 1, &b, 1);
}

bool IsIgnored(const UCollator* collator, UChar c) {
  const UChar none = 0;
  return ucol_strcoll(collator, &c, 1, &none, 0) == UCOL_EQUAL;
}

}  // namespace

struct NameCollator::Impl {
  std::string locale;  // the one opened
  UCollator* collator = nullptr;

  // For every ASCII character its rank among the ASCII characters in collation order: 0 for
  // one that collation ignores (the control characters), equal ranks for characters that
  // differ only in case. When each ASCII character is one collation element, no
  // contraction joins ASCII characters, and characters of different rank differ in their
  // primary weights, an ASCII name compares like the sequence of its ranks. Made on first
  // use: ICU takes tens of milliseconds to list the contractions of a locale, which only
  // pays when many names are to be ordered.
  std::once_flag asciiOnce;
  bool asciiRanked = false;
  std::array<unsigned char, 128> asciiRank{};

  ~Impl() { ucol_close(collator); }
  void RankAscii();
};

void NameCollator::Impl::RankAscii() {
  UErrorCode status = U_ZERO_ERROR;
  if (ucol_getAttribute(collator, UCOL_CASE_LEVEL, &status) != UCOL_OFF ||
      ucol_getAttribute(collator, UCOL_NUMERIC_COLLATION, &status) != UCOL_OFF ||
      ucol_getAttribute(collator, UCOL_ALTERNATE_HANDLING, &status) != UCOL_NON_IGNORABLE ||
      U_FAILURE(status) || JoinsAscii(collator))
    return;
  std::vector<UChar> order;  // the characters that collation does not ignore
  for (UChar c = 0; c < 0x80; ++c) {
    if (IsIgnored(collator, c)) continue;
    if (ElementCount(collator, c) != 1) return;
    order.push_back(c);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](UChar a, UChar b) { return CompareUnits(collator, a, b) == UCOL_LESS; });

  // The ranks stand for primary weights: each new rank must begin a new primary weight, and
  // no character may be one of secondary weight only.
  UCollator* primary = ucol_open(locale.c_str(), &status);
  if (U_FAILURE(status)) {
    ucol_close(primary);
    return;
  }
  ucol_setStrength(primary, UCOL_PRIMARY);
  bool ranked = true;
  unsigned char rank = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const bool newRank = i == 0 || CompareUnits(collator, order[i - 1], order[i]) != UCOL_EQUAL;
    if (IsIgnored(primary, order[i])) ranked = false;
    if (newRank && i > 0 && CompareUnits(primary, order[i - 1], order[i]) == UCOL_EQUAL)
      ranked = false;
    rank += newRank;
    asciiRank[order[i]] = rank;
  }
  ucol_close(primary);
  asciiRanked = ranked;
}

NameCollator::NameCollator() : NameCollator(EnvironmentLocale()) {}

NameCollator::NameCollator(const std::string& locale) : impl_(std::make_unique<Impl>()) {
  const std::string name = LocalePart(locale);
  if (!name.empty() && name != "C" && name != "POSIX") {
    impl_->collator = OpenCollator(name);
    impl_->locale = name;
  }
  if (impl_->collator == nullptr) {
    impl_->collator = OpenCollator(kFallbackLocale);
    impl_->locale = kFallbackLocale;
  }
  if (impl_->collator == nullptr) throw std::runtime_error("ICU has no collation for ja");
  ucol_setStrength(impl_->collator, UCOL_SECONDARY);
}

NameCollator::~NameCollator() = default;

std::string NameCollator::SortKey(std::string_view cp932) const {
  // ICU's key ends in its only zero byte, so the raw bytes behind it only decide between
  // names whose collation keys are equal.
  std::string key;
  AppendCollationKey(cp932, key);
  key.append(cp932);
  return key;
}

void NameCollator::AppendCollationKey(std::string_view cp932, std::string& key) const {
  const Utf16Name text(cp932);
  const std::size_t start = key.size();
  std::size_t room = 2 * static_cast<std::size_t>(text.size()) + 16;
  for (;;) {
    key.resize(start + room);
    const std::int32_t need = ucol_getSortKey(impl_->collator, text.text(), text.size(),
                                              reinterpret_cast<std::uint8_t*>(key.data() + start),
                                              static_cast<std::int32_t>(room));
    if (need == 0) throw std::bad_alloc();
    if (static_cast<std::size_t>(need) <= room) {
      key.resize(start + need);
      return;
    }
    room = need;
  }
}

void NameCollator::PrepareAsciiKeys() const {
  std::call_once(impl_->asciiOnce, [this] { impl_->RankAscii(); });
}

bool NameCollator::AppendAsciiCollationKey(std::string_view cp932, std::string& key) const {
  PrepareAsciiKeys();
  if (!impl_->asciiRanked) return false;
  const std::size_t start = key.size();
  key.resize(start + cp932.size() + 1);
  char* out = key.data() + start;
  for (const char c : cp932) {
    const auto unit = static_cast<unsigned char>(c);
    if (unit >= 0x80) {
      key.resize(start);
      return false;
    }
    const unsigned char rank = impl_->asciiRank[unit];
    *out = static_cast<char>(rank);
    out += rank != 0;
  }
  *out++ = '\0';  // ends the ranks, so that a key sorts before the longer keys it begins
  key.resize(static_cast<std::size_t>(out - key.data()));
  return true;
}

bool NameCollator::CollatedInPlace(std::string_view name) {
  return name.size() >= kLongName && IsAscii(name);
}

bool NameCollator::Less(std::string_view a, std::string_view b) const {
  const auto longAscii = CollatedInPlace;
  if (longAscii(a) || longAscii(b)) {
    // ASCII is UTF-8 as it stands; the other name is decoded, or read as UTF-8 too.
    std::optional<Utf16Name> ta, tb;
    UCharIterator ia, ib;
    const auto iterate = [&](std::string_view name, std::optional<Utf16Name>& text,
                             UCharIterator& it) {
      if (longAscii(name)) {
        uiter_setUTF8(&it, name.data(), static_cast<std::int32_t>(name.size()));
      } else {
        text.emplace(name);
        uiter_setString(&it, text->text(), text->size());
      }
    };
    iterate(a, ta, ia);
    iterate(b, tb, ib);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult order = ucol_strcollIter(impl_->collator, &ia, &ib, &status);
    if (U_FAILURE(status)) throw std::bad_alloc();
    if (order != UCOL_EQUAL) return order == UCOL_LESS;
    return a < b;
  }
  const Utf16Name ta(a);
  const Utf16Name tb(b);
  return Less({ta.text(), static_cast<std::size_t>(ta.size())}, a,
              {tb.text(), static_cast<std::size_t>(tb.size())}, b);
}

bool NameCollator::Less(std::u16string_view aText, std::string_view a, std::u16string_view bText,
                        std::string_view b) const {
  switch (ucol_strcoll(impl_->collator, aText.data(), static_cast<std::int32_t>(aText.size()),
                       bText.data(), static_cast<std::int32_t>(bText.size()))) {
    case UCOL_LESS:
      return true;
    case UCOL_GREATER:
      return false;
    case UCOL_EQUAL:
      break;
  }
  return a < b;
}

}  // namespace kerno
