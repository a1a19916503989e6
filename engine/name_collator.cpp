#include "name_collator.h"

#include <unicode/ucol.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "cp932.h"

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

// The UTF-16 text of a name: ASCII names of usual length are widened into the caller's
// buffer without allocating; every other name is decoded as CP932.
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

}  // namespace

struct NameCollator::Impl {
  UCollator* collator = nullptr;
  ~Impl() { ucol_close(collator); }
};

NameCollator::NameCollator() : NameCollator(EnvironmentLocale()) {}

NameCollator::NameCollator(const std::string& locale) : impl_(std::make_unique<Impl>()) {
  const std::string name = LocalePart(locale);
  if (!name.empty() && name != "C" && name != "POSIX") impl_->collator = OpenCollator(name);
  if (impl_->collator == nullptr) impl_->collator = OpenCollator(kFallbackLocale);
  if (impl_->collator == nullptr) throw std::runtime_error("ICU has no collation for ja");
  ucol_setStrength(impl_->collator, UCOL_SECONDARY);
}

NameCollator::~NameCollator() = default;

std::string NameCollator::SortKey(std::string_view cp932) const {
  std::string key;
  AppendSortKey(cp932, key);
  return key;
}

void NameCollator::AppendSortKey(std::string_view cp932, std::string& key) const {
  // ICU's key ends in its only zero byte, so the raw bytes behind it only decide between
  // names whose collation keys are equal.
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
      break;
    }
    room = need;
  }
  key.append(cp932);
}

bool NameCollator::Less(std::string_view a, std::string_view b) const {
  const Utf16Name ta(a);
  const Utf16Name tb(b);
  switch (ucol_strcoll(impl_->collator, ta.text(), ta.size(), tb.text(), tb.size())) {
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
