/*
 * Checks that names come out ascending by the collator, whatever their counts, and that an empty
 * counter gives an empty list.
 */
#include "engine/rank/list_order.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kerno {
namespace {

TEST(ListOrderTest, HoldsEveryNameOnceAscending) {
  const std::string mainPage = " \x83\x81\x83\x43\x83\x93\x83\x79\x81\x5B\x83\x57";
  NameCounter counter;
  for (int i = 0; i < 40; ++i) counter.Add("/index.html");
  for (int i = 0; i < 25; ++i) counter.Add(mainPage);
  counter.Add("/Index.html");
  counter.Add("/cgi-bin/count.cgi?id=1");
  const NameCollator collator("ja");
  // The leading blank sorts first. "/Index.html" and "/index.html" differ in case alone, so their
  // bytes decide: 'I' (0x49) before 'i' (0x69).
  const std::vector<std::string_view> expected = {mainPage, "/cgi-bin/count.cgi?id=1",
                                                  "/Index.html", "/index.html"};
  EXPECT_EQ(ListOrder(counter, collator), expected);
  EXPECT_TRUE(ListOrder(NameCounter(), collator).empty());
}

}  // namespace
}  // namespace kerno
