#include "engine/rank/ranking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/rank/list_order.h"

namespace kerno {
namespace {

using Counts = std::vector<std::pair<std::string, std::uint64_t>>;

NameCounter CounterOf(const Counts& counts) {
  NameCounter counter;
  for (const auto& [name, count] : counts)
    for (std::uint64_t i = 0; i < count; ++i) counter.Add(name);
  return counter;
}

Counts Shown(const std::vector<RankedRow>& entries) {
  Counts shown;
  for (const RankedRow& e : entries) shown.emplace_back(std::string(e.name), e.count);
  return shown;
}

// Twelve names; the 10th and 11th rows by count have equal counts.
const Counts kTwelve = {{"/k01.html", 20}, {"/k02.html", 19}, {"/k03.html", 18}, {"/k04.html", 17},
                        {"/k05.html", 16}, {"/k06.html", 15}, {"/k07.html", 14}, {"/k08.html", 13},
                        {"/k09.html", 12}, {"/k10.html", 5},  {"/k11.html", 5},  {"/k12.html", 1}};

TEST(RankingTest, OrderAndLimits) {
  const Counts abc = {{"/a.html", 3}, {"/b.html", 3}, {"/c.html", 5}};
  const Counts cba = {{"/c.html", 5}, {"/b.html", 3}, {"/a.html", 3}};
  Counts twelveShown = kTwelve;
  std::swap(twelveShown[9], twelveShown[10]);  // at equal counts the later name first
  const Counts topTen(twelveShown.begin(), twelveShown.begin() + 10);
  const Counts seven(kTwelve.begin(), kTwelve.begin() + 7);

  struct Case {
    const char* what;
    Counts counts;
    RowLimit limit;
    Counts expected;
  };
  const Case cases[] = {
      {"empty", {}, RowLimit::Top50, {}},
      {"empty, all", {}, RowLimit::All, {}},
      {"one name", {{"/only.html", 1}}, RowLimit::Top10, {{"/only.html", 1}}},
      {"a, b, c top 10", abc, RowLimit::Top10, cba},
      {"a, b, c all", abc, RowLimit::All, cba},
      {"12 entries top 10", kTwelve, RowLimit::Top10, topTen},
      {"12 entries top 50", kTwelve, RowLimit::Top50, twelveShown},
      {"12 entries all", kTwelve, RowLimit::All, twelveShown},
      {"7 entries top 10", seven, RowLimit::Top10, seven},
      {"7 entries all", seven, RowLimit::All, seven},
      {"counts compare as numbers",
       {{"/a", 9}, {"/b", 10}, {"/c", 100}, {"/d", 1}},
       RowLimit::All,
       {{"/c", 100}, {"/b", 10}, {"/a", 9}, {"/d", 1}}},
      {"case variants are separate and stand together",
       {{"/page.html", 2},
        {"/PAGE.html", 2},
        {"/Page.html", 2},
        {"/pagd.html", 2},
        {"/pagf.html", 2},
        {"/zzz.html", 3}},
       RowLimit::Top10,
       {{"/zzz.html", 3},
        {"/pagf.html", 2},
        {"/page.html", 2},
        {"/Page.html", 2},
        {"/PAGE.html", 2},
        {"/pagd.html", 2}}},
      {"the name alone orders, not the row tail",
       {{"/x.htm", 1}, {"/x.htm?q", 1}},
       RowLimit::All,
       {{"/x.htm?q", 1}, {"/x.htm", 1}}},
  };
  const NameCollator collator("ja");
  for (const Case& c : cases) {
    const NameCounter counter = CounterOf(c.counts);
    EXPECT_EQ(Shown(RankRows(counter, collator, c.limit)), c.expected) << c.what;
  }
}

TEST(RankingTest, CountsBeyondSevenDigits) {
  NameCounter counter;
  counter.Add("/a", 9'999'999);
  counter.Add("/b", 12'345'678);
  counter.Add("/c", 10'000'000);
  const NameCollator collator("ja");
  EXPECT_EQ(Shown(RankRows(counter, collator, RowLimit::Top10)),
            (Counts{{"/b", 12'345'678}, {"/c", 10'000'000}, {"/a", 9'999'999}}));
}

// The limited tallies choose their rows without ordering every name; they must show
// exactly the first rows of the full order, which is checked here against an order made
// with Less alone, on names with many equal counts around the cut.
TEST(RankingTest, LimitedRankingsAreTheHeadOfTheFullOrder) {
  Counts counts;
  for (int i = 0; i < 600; ++i) {
    std::string name = "/d" + std::to_string(i % 37) + "/p" + std::to_string(i) + ".html";
    if (i % 5 == 0) name[1] = 'D';
    counts.emplace_back(std::move(name), 1 + (i * 7919) % 6);
  }
  counts.emplace_back("/top.html", 50);
  const NameCounter counter = CounterOf(counts);
  const NameCollator collator("ja");

  Counts expected = counts;
  std::sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return collator.Less(b.first, a.first);
  });
  EXPECT_EQ(Shown(RankRows(counter, collator, RowLimit::All)), expected);
  for (const auto& [limit, rows] : {std::pair{RowLimit::Top10, 10}, std::pair{RowLimit::Top50, 50}})
    EXPECT_EQ(Shown(RankRows(counter, collator, limit)),
              Counts(expected.begin(), expected.begin() + rows));
}

// Few names of which one is long are ordered by collating them, without keys, where every long
// name is ASCII, and by keys where one is not: the ranking and the list order are those of Less
// either way, long names of other parts as well.
TEST(RankingTest, FewNamesWithALongOneKeepTheOrder) {
  const std::string run(kLongName, 'x');
  const NameCollator collator("ja");
  const Counts ascii = {{"/" + run + "b.html", 2},
                        {"/" + run + "a.html", 2},
                        {"/a.html", 2},
                        {"/\x83\x40.html", 1},
                        {"/z.html", 3},
                        {"/X.html", 2}};
  Counts other = ascii;
  other.emplace_back("/" + run + "\x83\x40", 2);
  for (const Counts& counts : {ascii, other}) {
    SCOPED_TRACE(counts.size());
    NameCounter first, second;
    for (std::size_t i = 0; i < counts.size(); ++i)
      for (std::uint64_t k = 0; k < counts[i].second; ++k)
        (i % 2 == 0 ? first : second).Add(counts[i].first);
    Counts expected = counts;
    std::sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
      if (a.second != b.second) return a.second > b.second;
      return collator.Less(b.first, a.first);
    });
    const std::vector<const NameCounter*> parts = {&first, &second};
    EXPECT_EQ(OrderedWithoutKeys(parts), counts.size() == ascii.size());
    EXPECT_EQ(Shown(RankRows(parts, collator, RowLimit::All, 2)), expected);
    EXPECT_EQ(Shown(RankRows(parts, collator, RowLimit::Top10, 2)), expected);
    std::vector<std::string> names;
    for (const auto& [name, count] : counts) names.push_back(name);
    std::sort(names.begin(), names.end(),
              [&](const std::string& a, const std::string& b) { return collator.Less(a, b); });
    const std::vector<std::string_view> order = ListOrder(parts, collator, 2);
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.end()), names);
  }
}

// Tens of thousands of names take the cheaper keys for ASCII names and ICU's keys for the
// others, and the two kinds are merged: the order must still be that of Less alone.
TEST(RankingTest, ManyNamesOfBothKindsKeepTheOrder) {
  const std::string katakana[] = {"\x83\x81", "\x83\x43", "\x83\x93", "\x83\x79"};
  Counts counts;
  for (int i = 0; i < 60000; ++i) {
    std::string name = "/s" + std::to_string(i % 97) + "/q.cgi?id=" + std::to_string(i);
    switch (i % 10) {
      case 0:
        name[1] = 'S';
        break;
      case 1:
        name += katakana[i % 4];
        break;
      case 2:
        name.insert(1, katakana[(i / 10) % 4]);
        break;
      case 3:
        name += "\x80";
        break;
    }
    counts.emplace_back(std::move(name), 1 + i % 3);
  }
  NameCounter counter;
  for (const auto& [name, count] : counts) counter.Add(name, count);
  const NameCollator collator("ja");

  std::vector<std::string> names;
  for (const auto& c : counts) names.push_back(c.first);
  std::sort(names.begin(), names.end(),
            [&](const std::string& a, const std::string& b) { return collator.Less(a, b); });
  // On several threads the names are cut into ranges and pieces: the order stays the same.
  for (const unsigned threads : {1u, 2u, 3u, 16u})
    EXPECT_EQ(ListOrder(counter, collator, threads),
              std::vector<std::string_view>(names.begin(), names.end()))
        << threads << " threads";
  // Too few names for the cheaper ASCII keys: one kind only, still on threads.
  NameCounter fewer;
  std::vector<std::string> fewerNames;
  for (std::size_t i = 0; i < 40000; ++i) {
    fewer.Add(counts[i].first);
    fewerNames.push_back(counts[i].first);
  }
  std::sort(fewerNames.begin(), fewerNames.end(),
            [&](const std::string& a, const std::string& b) { return collator.Less(a, b); });
  EXPECT_EQ(ListOrder(fewer, collator, 4),
            std::vector<std::string_view>(fewerNames.begin(), fewerNames.end()));

  std::sort(counts.begin(), counts.end(), [&](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return collator.Less(b.first, a.first);
  });
  EXPECT_EQ(Shown(RankRows(counter, collator, RowLimit::All)), counts);
  EXPECT_EQ(Shown(RankRows(counter, collator, RowLimit::Top50)),
            Counts(counts.begin(), counts.begin() + 50));

  // The same counts spread over parts (the workers' parts of a count), one of them empty, looked
  // through on threads: the rows at the lowest shown count come from several parts.
  NameCounter parts[5];
  for (std::size_t i = 0; i < counts.size(); ++i)
    parts[i % 4].Add(counts[i].first, counts[i].second);
  const std::vector<const NameCounter*> partList = {&parts[0], &parts[1], &parts[2], &parts[3],
                                                    &parts[4]};
  for (const unsigned threads : {1u, 4u}) {
    EXPECT_EQ(Shown(RankRows(partList, collator, RowLimit::Top50, threads)),
              Counts(counts.begin(), counts.begin() + 50))
        << threads << " threads";
    EXPECT_EQ(Shown(RankRows(partList, collator, RowLimit::Top10, threads)),
              Counts(counts.begin(), counts.begin() + 10))
        << threads << " threads";
    EXPECT_EQ(ListOrder(partList, collator, threads),
              std::vector<std::string_view>(names.begin(), names.end()))
        << threads << " threads";
  }
  EXPECT_EQ(Shown(RankRows(partList, collator, RowLimit::All, 4)), counts);

  // The same names all at one count: the limited ranking keys every one of them.
  NameCounter flat;
  for (const std::string& name : names) flat.Add(name);
  EXPECT_EQ(Shown(RankRows(flat, collator, RowLimit::Top10)), (Counts{{names.rbegin()[0], 1},
                                                                      {names.rbegin()[1], 1},
                                                                      {names.rbegin()[2], 1},
                                                                      {names.rbegin()[3], 1},
                                                                      {names.rbegin()[4], 1},
                                                                      {names.rbegin()[5], 1},
                                                                      {names.rbegin()[6], 1},
                                                                      {names.rbegin()[7], 1},
                                                                      {names.rbegin()[8], 1},
                                                                      {names.rbegin()[9], 1}}));
}

}  // namespace
}  // namespace kerno
