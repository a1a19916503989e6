// The catalogue's names on standard output: decoded to UTF-8, one a line, in their order,
// the same whether one thread decodes them or many share them out in rounds.

#include "cli/catalogue_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/text/cp932.h"

namespace kerno::test {
namespace {

std::string Printed(const std::vector<std::string>& names, unsigned threads) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&data, &size);
  PutCatalogueNames(stream, names, threads);
  std::fclose(stream);
  std::string text(data, size);
  std::free(data);
  return text;
}

TEST(PutCatalogueNames, EveryNameDecodedOnItsOwnLineInOrderOnAnyNumberOfThreads) {
  // Enough names for several threads and more than one round, with two-byte characters,
  // a half-width katakana and a byte that CP932 does not map.
  const std::string kana = *EncodeCp932("/日本語/ページ");
  std::vector<std::string> names;
  std::string expected;
  for (int i = 0; i < 300000; ++i) {
    std::string name = "/page" + std::to_string(i) + ".htm";
    if (i % 3 == 1) name = kana + std::to_string(i);
    if (i % 1000 == 7) name += "\xB1\xA0";
    names.push_back(name);
    expected += DecodeCp932(name) + "\n";
  }
  for (const unsigned threads : {1u, 2u, 7u, 64u}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(Printed(names, threads), expected);
  }
  EXPECT_EQ(Printed({}, 4), "");
  EXPECT_EQ(Printed({"/"}, 4), "/\n");
}

// A long name is decoded a piece at a time, its two-byte characters wherever the pieces end.
TEST(PutCatalogueNames, LongNamesAsTheyDecodeWhole) {
  for (const std::size_t lead : {0u, 1u}) {
    SCOPED_TRACE(lead);
    std::string name(lead, 'a');
    while (name.size() < (1u << 18)) name += *EncodeCp932("日本") + "\x81";  // a lone lead byte
    const std::vector<std::string> names = {"/a", name, "/b"};
    EXPECT_EQ(Printed(names, 1), "/a\n" + DecodeCp932(name) + "\n/b\n");
  }
}

}  // namespace
}  // namespace kerno::test
