#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kerno {

// A name at least this long is not keyed to be ordered, nor copied to be collated, where its
// order can be had without (NameCollator::Less, the ordering of few names): its key or its
// UTF-16 text would take more memory than the name itself.
inline constexpr std::size_t kLongName = std::size_t{1} << 20;

// The order of the sorted name lists: an ICU collator for the user's locale (LC_ALL, else
// LC_COLLATE, else LANG; C, POSIX, empty or unknown fall back to "ja"), secondary strength
// (letter case ignored), blanks and punctuation not ignorable. Names are CP932 bytes and are
// collated as decoded text; names that collate equal but differ are ordered by their bytes.
class NameCollator {
 public:
  NameCollator();                                    // locale from the environment
  explicit NameCollator(const std::string& locale);  // e.g. "ja", "en_US"
  ~NameCollator();
  NameCollator(const NameCollator&) = delete;
  NameCollator& operator=(const NameCollator&) = delete;

  // A key whose byte order (memcmp, then length) is the list order of the names; equal
  // keys only for equal names.
  std::string SortKey(std::string_view cp932) const;
  // The list order of two names. A long ASCII name (kLongName bytes or more) is collated where
  // it lies, its bytes read as they are, with no copy of it.
  bool Less(std::string_view a, std::string_view b) const;
  // Whether Less collates the name where it lies: a long ASCII name.
  static bool CollatedInPlace(std::string_view name);
  // The same for names whose UTF-16 text is at hand as well (aText decoded from a, bText from
  // b): for a name that is collated with many others, decoded once.
  bool Less(std::u16string_view aText, std::string_view a, std::u16string_view bText,
            std::string_view b) const;

  // For ordering many names: SortKey without the name's bytes at its end, appended to `key`.
  // Names with equal collation keys are ordered by their bytes.
  void AppendCollationKey(std::string_view cp932, std::string& key) const;

  // The same order for names of plain ASCII at a small part of the cost, from the
  // collator's weights of the single ASCII characters. These keys compare only with each
  // other. False, with nothing appended, when the name holds a byte of 0x80 or more, or when
  // the locale's rules join ASCII letters (contractions such as Czech "ch").
  bool AppendAsciiCollationKey(std::string_view cp932, std::string& key) const;
  // Makes ready what AppendAsciiCollationKey needs, tens of milliseconds of work otherwise
  // done by its first call: for a thread that has nothing better to do meanwhile.
  void PrepareAsciiKeys() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kerno
