#include "engine/rank/name_collator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace kerno {
namespace {

// CP932 bytes of the names used below.
constexpr std::string_view kMainPage = " \x83\x81\x83\x43\x83\x93\x83\x79\x81\x5B\x83\x57";
constexpr std::string_view kAi = "\x88\xa4";   // 愛 U+611B, before 悪 in the JIS order
constexpr std::string_view kAku = "\x88\xab";  // 悪 U+60AA, before 愛 in code point order

bool KeyLess(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

// Sorts with Less and checks that the keys give the same order.
std::vector<std::string> Sorted(const NameCollator& collator, std::vector<std::string> names) {
  std::vector<std::string> byKey = names;
  std::sort(names.begin(), names.end(),
            [&](const std::string& a, const std::string& b) { return collator.Less(a, b); });
  std::sort(byKey.begin(), byKey.end(), [&](const std::string& a, const std::string& b) {
    return KeyLess(collator.SortKey(a), collator.SortKey(b));
  });
  EXPECT_EQ(names, byKey);
  return names;
}

TEST(NameCollatorTest, ListOrderOfPathsHostsAndTheMainPage) {
  const NameCollator collator("ja");
  const std::vector<std::string> expected = {
      std::string(kMainPage),  // the leading blank comes before every "/"
      "/",
      "/a.html",
      "/B.html",  // letter case is ignored
      "/c.html",
      "/c.html?id=1",
      "/x.htm",  // a name before the longer name it begins
      "/x.htm?q",
      "/\x83\x81\x83\x43\x83\x93.html",  // katakana after Latin letters
      "abc.example.com",
      "ABD.example.com",
  };
  std::vector<std::string> shuffled(expected.rbegin(), expected.rend());
  std::rotate(shuffled.begin(), shuffled.begin() + 4, shuffled.end());
  EXPECT_EQ(Sorted(collator, shuffled), expected);
}

TEST(NameCollatorTest, NamesEqualButForCaseOrderByTheirBytes) {
  const NameCollator collator("ja");
  const std::vector<std::string> expected = {"/pagd.html", "/PAGE.html", "/Page.html", "/page.html",
                                             "/pagf.html"};
  EXPECT_EQ(
      Sorted(collator, {"/page.html", "/pagf.html", "/Page.html", "/pagd.html", "/PAGE.html"}),
      expected);
  EXPECT_NE(collator.SortKey("/page.html"), collator.SortKey("/Page.html"));
  EXPECT_EQ(collator.SortKey("/page.html"), collator.SortKey("/page.html"));
  EXPECT_FALSE(collator.Less("/page.html", "/page.html"));
}

TEST(NameCollatorTest, BytesThatDoNotDecodeCollateAsOneReplacementCharacter) {
  const NameCollator collator("ja");
  // 0x80 and 0xA0 are no CP932 characters: both read as U+FFFD, so the letter behind them
  // decides, against the order of the raw bytes.
  EXPECT_TRUE(
      collator.Less("/x\xa0"
                    "a",
                    "/x\x80"
                    "b"));
  EXPECT_TRUE(
      collator.Less("/x\x80"
                    "a",
                    "/x\xfd"
                    "b"));
  // Equal decoded text: the raw bytes, unsigned ascending.
  EXPECT_TRUE(collator.Less("/x\x80", "/x\xa0"));
  EXPECT_FALSE(collator.Less("/x\xa0", "/x\x80"));
  EXPECT_NE(collator.SortKey("/x\x80"), collator.SortKey("/x\xa0"));
}

TEST(NameCollatorTest, LongAndNonAsciiNamesKeepTheOrder) {
  const NameCollator collator("ja");
  const std::string longName = "/" + std::string(300, 'a');  // beyond the inline buffer
  EXPECT_EQ(Sorted(collator, {longName + "b", longName + "A", longName}),
            (std::vector<std::string>{longName, longName + "A", longName + "b"}));
  EXPECT_TRUE(collator.Less(kAi, kAku));
}

// A long ASCII name is collated as its bytes lie, not decoded: the order of the keys all the
// same, against long and short, ASCII and other names, case alone and punctuation deciding.
TEST(NameCollatorTest, LongAsciiNamesCollateAsTheirKeysOrderThem) {
  const NameCollator collator("ja");
  const std::string run(kLongName, 'n');
  std::vector<std::string> names = {
      "/" + run,  "/" + run + "A",  "/" + run + "a",        "/" + run + "b",
      "/N" + run, "/" + run + "-x", "/" + run + "\x83\x40", "/nn",
      "/o",       std::string(kAi), std::string(kMainPage), "/" + run + " "};
  std::vector<std::string> shuffled = names;
  std::reverse(shuffled.begin(), shuffled.end());
  const std::vector<std::string> sorted = Sorted(collator, shuffled);
  EXPECT_EQ(sorted.front(), kMainPage);
  EXPECT_EQ(Sorted(collator, names), sorted);
}

// The cheap keys of ASCII names, then the names' bytes, must give exactly the order of the
// full keys: checked on every ASCII character alone, on pairs of characters of each kind
// (blank, punctuation, digits, letters of both cases), and on names with control characters,
// which collation ignores.
TEST(NameCollatorTest, AsciiKeysOrderLikeCollationKeys) {
  std::vector<std::string> names;
  for (int c = 1; c < 0x80; ++c) names.emplace_back(1, static_cast<char>(c));
  const std::string some = " !\"#%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~";
  for (char a : some)
    for (char b : some) names.push_back({a, b});
  for (const char* name :
       {"a\x01"
        "b",
        "ab\x01",
        "\x01"
        "ab",
        "a\tb",
        "a\x7f"
        "b",
        "/A.html", "/a.html", "/a.htm", "/a.html?x=1", "/cgi-bin/count.cgi?id=10",
        "/cgi-bin/count.cgi?id=9", "www.example.co.jp"})
    names.emplace_back(name);

  for (const char* locale : {"ja", "en_US", "fr_CA", "de"}) {
    const NameCollator collator(locale);
    const auto byFullKey = [&](const std::string& a, const std::string& b) {
      return KeyLess(collator.SortKey(a), collator.SortKey(b));
    };
    const auto byAsciiKey = [&](const std::string& a, const std::string& b) {
      std::string ka;
      std::string kb;
      EXPECT_TRUE(collator.AppendAsciiCollationKey(a, ka));
      EXPECT_TRUE(collator.AppendAsciiCollationKey(b, kb));
      return KeyLess(ka, kb) || (ka == kb && KeyLess(a, b));
    };
    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end(), byFullKey);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end(), byAsciiKey);
    EXPECT_EQ(sorted, expected) << locale;
  }
}

TEST(NameCollatorTest, NoAsciiKeysForOtherNamesOrJoinedLetters) {
  std::string key = "kept";
  EXPECT_FALSE(NameCollator("ja").AppendAsciiCollationKey("/\x83\x81.html", key));
  EXPECT_FALSE(NameCollator("ja").AppendAsciiCollationKey("/x\x80", key));
  EXPECT_FALSE(NameCollator("cs").AppendAsciiCollationKey("/chata.html", key));   // "ch"
  EXPECT_FALSE(NameCollator("da").AppendAsciiCollationKey("/aarhus.html", key));  // "aa"
  EXPECT_EQ(key, "kept");
  // The Czech "ch" comes after "h", which cheap keys made letter by letter would miss.
  EXPECT_TRUE(NameCollator("cs").Less("/hz", "/ch"));
}

// Sets the locale variables for one test and restores them afterwards.
class EnvironmentLocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    for (std::size_t i = 0; i < saved_.size(); ++i) Set(kVariables[i], saved_[i]);
  }
  static void Set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  static constexpr const char* kVariables[] = {"LC_ALL", "LC_COLLATE", "LANG"};

 private:
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(EnvironmentLocaleTest, TakesTheFirstSetVariableAndFallsBackToJapanese) {
  using V = std::optional<std::string>;
  struct Case {
    V lcAll, lcCollate, lang;
    bool japanese;  // the kanji in JIS order rather than in code point order
  };
  const Case cases[] = {
      {{}, {}, {}, true},
      {{}, {}, "en_US.UTF-8", false},
      {{}, {}, "ja_JP.UTF-8", true},
      {{}, "en_US.UTF-8", "ja_JP.UTF-8", false},
      {"en_GB", "ja_JP.UTF-8", "ja_JP.UTF-8", false},
      {"ja_JP.eucJP", "en_US.UTF-8", "en_US.UTF-8", true},
      {"C", {}, "en_US.UTF-8", true},
      {"POSIX", {}, "en_US.UTF-8", true},
      {{}, {}, "C.UTF-8", true},
      {"", "", "en_GB.ISO-8859-15@euro", false},  // empty variables count as unset
      {{}, {}, "xx_YY.UTF-8", true},              // a locale ICU does not know
      {{}, {}, "", true},
  };
  for (const Case& c : cases) {
    Set("LC_ALL", c.lcAll);
    Set("LC_COLLATE", c.lcCollate);
    Set("LANG", c.lang);
    const NameCollator collator;
    EXPECT_EQ(collator.Less(kAi, kAku), c.japanese)
        << "LC_ALL=" << c.lcAll.value_or("(unset)")
        << " LC_COLLATE=" << c.lcCollate.value_or("(unset)")
        << " LANG=" << c.lang.value_or("(unset)");
  }
}

TEST(NameCollatorTest, NamedLocaleFallsBackLikeTheEnvironment) {
  EXPECT_FALSE(NameCollator("en_US").Less(kAi, kAku));
  EXPECT_FALSE(NameCollator("en_US.UTF-8").Less(kAi, kAku));
  EXPECT_TRUE(NameCollator("ja").Less(kAi, kAku));
  EXPECT_TRUE(NameCollator("C").Less(kAi, kAku));
  EXPECT_TRUE(NameCollator("").Less(kAi, kAku));
  EXPECT_TRUE(NameCollator("zz").Less(kAi, kAku));
}

}  // namespace
}  // namespace kerno
