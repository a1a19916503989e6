#include "engine/scan/host_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scan/line_scan.h"

namespace kerno {
namespace {

std::string KeyOf(const std::string& host) {
  const std::string line = host + " - - [16/Jun/2000:10:00:00 +0900] \"GET / HTTP/1.0\" 200 1";
  return std::string(MakeHostKey(line, line.find(" - - ")));
}

TEST(MakeHostKey, KeepsTheLastThreeLabels) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a.b.c.d.e", "c.d.e"},
      {"b.c.d", "b.c.d"},
      {"c.d", "c.d"},
      {"192.168.10.5", "168.10.5"},
      {"a.b.c.", "b.c."},
      {".a", ".a"},
      {"a..b", "a..b"},
      {"localhost", ""},
      {"", ""},
      {"Host.Example.COM", "Host.Example.COM"},
      {"1.2.3.4.5.6.7.8.9.10", "8.9.10"},
      {"1.2.3.4.5.6.7.8.9.10.11.12", "10.11.12"},  // any number of labels
      {"\x83\x7a\x83\x58\x83\x67.example.jp", "\x83\x7a\x83\x58\x83\x67.example.jp"},
  };
  for (const auto& [host, key] : cases) {
    SCOPED_TRACE(host);
    EXPECT_EQ(KeyOf(host), key);
  }
  EXPECT_EQ(KeyOf("10.1.2.3"), KeyOf("99.1.2.3"));
}

// The key by the words of its definition: the text after the third dot from the end.
std::string ModelKey(const std::string& host) {
  std::size_t dots = 0, from = host.size();
  while (from > 0) {
    if (host[from - 1] == '.' && ++dots == 3) return host.substr(from);
    --from;
  }
  return dots == 0 ? std::string() : host;
}

// Hosts of every length around the sizes of the vector loads and past them, with dots at
// different places, on lines that go on well after the host, on lines full of dots after it
// and on lines that end right after its marker.
TEST(MakeHostKey, AnyLengthOfHost) {
  for (std::size_t length = 1; length <= 90; ++length) {
    for (std::size_t step : {1, 2, 5, 7, 16, 31}) {
      std::string host(length, 'h');
      for (std::size_t i = step - 1; i < length; i += step) host[i] = '.';
      SCOPED_TRACE(host);
      EXPECT_EQ(KeyOf(host), ModelKey(host));
      const std::string dotted = host + " - - " + std::string(80, '.');
      EXPECT_EQ(MakeHostKey(dotted, host.size()), ModelKey(host));
      const std::string shortLine = host + " - - ";
      EXPECT_EQ(MakeHostKey(shortLine, host.size()), ModelKey(host));
    }
  }
}

TEST(MakeHostKey, NoKeyWithoutHostMarker) {
  EXPECT_EQ(MakeHostKey("a.b.c GET / HTTP/1.0", kNoPos), "");
}

}  // namespace
}  // namespace kerno
