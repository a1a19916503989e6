/*
 * Checks which tail of a host name in a log line becomes its key, and that a line without a host
 * marker gets an empty one.
 */
#include "host_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line_scan.h"

namespace kerno {
namespace {

// The first " - - " ends the host, so an empty host gives position 0. The key is copied because
// the line is gone on return.
std::string KeyOf(const std::string& host) {
  const std::string line = host + " - - [16/Jun/2000:10:00:00 +0900] \"GET / HTTP/1.0\" 200 1";
  return std::string(MakeHostKey(line, line.find(" - - ")));
}

TEST(MakeHostKey, KeepsTheLastThreeLabels) {
  // The empty label behind a final dot counts: "a.b.c." has four labels and keeps "b.c.". A host
  // without a dot gets no key.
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
      {"1.2.3.4.5.6.7.8.9.10.11.12", "10.11.12"},  // more labels than the original's table
      {"\x83\x7a\x83\x58\x83\x67.example.jp", "\x83\x7a\x83\x58\x83\x67.example.jp"},
  };
  for (const auto& [host, key] : cases) {
    SCOPED_TRACE(host);
    EXPECT_EQ(KeyOf(host), key);
  }
  EXPECT_EQ(KeyOf("10.1.2.3"), KeyOf("99.1.2.3"));
}

TEST(MakeHostKey, NoKeyWithoutHostMarker) {
  EXPECT_EQ(MakeHostKey("a.b.c GET / HTTP/1.0", kNoPos), "");
}

}  // namespace
}  // namespace kerno
