/*
 * Builds an artificial access log from a shape; fresh generators with equal shapes write equal
 * bytes. The constructor draws the tables of hosts and paths once, and Write then makes line after
 * line, each picking its rows by long-tailed rank before the stamp, request, status and size are
 * filled in. One random_ feeds the tables and the lines alike, so a draw added, dropped or moved
 * changes what comes after it. The clock in day_ and second_ likewise runs on from line to line.
 */
#include "bench/log_generator.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace kerno::bench {

namespace {

void AppendNumber(std::string& out, std::uint64_t n) {
  // The largest 64-bit number has 20 digits, so the conversion always fits and its error code
  // needs no check.
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

// Needs n below 100: from 100 on, the first character would lie beyond '9'.
void AppendTwoDigits(std::string& out, std::uint32_t n) {
  out += static_cast<char>('0' + n / 10);
  out += static_cast<char>('0' + n % 10);
}

template <size_t N>
const char* OneOf(Random& random, const std::array<const char*, N>& items) {
  return items[random.Below(N)];
}

// Shift_JIS words: 日記 (diary), 写真 (photos), 検索 (search), 東京 (Tokyo).
const std::array<const char*, 4> kJapaneseWords = {"\x93\xfa\x8b\x4c", "\x8e\xca\x90\x5e",
                                                   "\x8c\x9f\x8d\xf5", "\x93\x8c\x8b\x9e"};
const std::array<const char*, 10> kSections = {"news",  "products", "support", "blog", "docs",
                                               "about", "events",   "shop",    "faq",  "archive"};
// OneOf picks evenly, so repeating an entry is how it gets more weight: .html comes 3 times in 8.
const std::array<const char*, 8> kPageExtensions = {".html", ".html", ".html", ".htm",
                                                    ".php",  ".cgi",  ".asp",  ".shtml"};
const std::array<const char*, 9> kOtherExtensions = {".css", ".js",  ".pdf", ".png", ".PNG",
                                                     ".ico", ".txt", ".zip", ".xml"};
const std::array<const char*, 6> kImageExtensions = {".gif", ".jpg", ".GIF",
                                                     ".JPG", ".Jpg", ".jpeg"};
const std::array<const char*, 8> kHostPrefixes = {"ppp",   "dial", "host",  "proxy",
                                                  "cache", "www",  "crawl", "client"};
const std::array<const char*, 10> kHostDomains = {
    "tokyo.example.ne.jp", "osaka.example.ne.jp", "dsl.example.net",  "example.or.jp",
    "cs.example.ac.jp",    "example.com",         "bb.example.co.jp", "mobile.example.jp",
    "search.example.com",  "example.org"};
const std::array<const char*, 6> kAgents = {
    "Mozilla/4.0 (compatible; MSIE 5.01; Windows 98)",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0 Safari/537.36",
    "Mozilla/5.0 (X11; Linux x86_64; rv:115.0) Gecko/20100101 Firefox/115.0",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148",
    "Examplebot/2.1 (+http://bot.example.com/)",
    "Wget/1.21"};
const std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string MakeHost(Random& random) {
  std::string host;
  // The second chance is drawn only when the first fails, so dotless names are about 2% of the
  // remaining 45%, or 0.9% of the hosts.
  if (random.Chance(55)) {
    for (int i = 0; i < 4; ++i) {
      if (i > 0) host += '.';
      AppendNumber(host, 1 + random.Below(254));
    }
  } else if (random.Chance(2)) {
    host = random.Chance(50) ? "localhost" : "intranet";  // no dot: counted, but no host key
  } else {
    host = OneOf(random, kHostPrefixes);
    AppendNumber(host, random.Below(100000));
    if (random.Chance(50)) {
      host += '.';
      host += static_cast<char>('a' + random.Below(26));
      AppendNumber(host, random.Below(100));
    }
    host += '.';
    host += OneOf(random, kHostDomains);
  }
  return host;
}

std::string MakePath(Random& random, std::uint32_t rank) {
  // The first two ranks are fixed, since the long tail picks them most often. They return before
  // any draw.
  if (rank == 0) return "/";
  if (rank == 1) return "/index.html";
  std::string path = "/";
  // One draw decides both the folder and the file, so the ranges below overlap. A kind of 5 gets a
  // Japanese folder and, being under 40 too, an image name; 45 gets a section and a file from the
  // other extensions; 80 gets a section and a page.
  const std::uint32_t kind = random.Below(100);
  if (kind < 4) {  // a folder: no dot, never counted as a content
    path += OneOf(random, kSections);
    path += '/';
    return path;
  }
  if (kind < 7) {
    path += OneOf(random, kJapaneseWords);
    path += '/';
  } else {
    path += OneOf(random, kSections);
    path += '/';
  }
  if (random.Chance(40)) {
    AppendNumber(path, 1995 + random.Below(30));
    path += '/';
  }
  if (kind < 40) {
    path += random.Chance(50) ? "img" : "photo";
    AppendNumber(path, random.Below(5000));
    path += OneOf(random, kImageExtensions);
  } else if (kind < 55) {
    path += "file";
    AppendNumber(path, random.Below(5000));
    path += OneOf(random, kOtherExtensions);
  } else {
    path += "page";
    AppendNumber(path, random.Below(100000));
    path += OneOf(random, kPageExtensions);
  }
  return path;
}

}  // namespace

// Keeps running sums of 1/(k+1): for n = 3 they are 1, 1.5 and about 1.83. Pick reads the last
// sum, so n must be at least 1.
LongTail::LongTail(std::uint32_t n) : cumulative_(n) {
  double sum = 0;
  for (size_t k = 0; k < cumulative_.size(); ++k) {
    sum += 1.0 / static_cast<double>(k + 1);
    cumulative_[k] = sum;
  }
}

std::uint32_t LongTail::Pick(Random& random) const {
  // The top 53 bits, as many as a double holds exactly, become a fraction from 0 up to but not
  // including 1, scaled to the sum of all weights.
  const double u = static_cast<double>(random.Next() >> 11) * 0x1.0p-53 * cumulative_.back();
  // The first sum above u names the rank. With sums 1, 1.5 and 1.83, a u of 1.2 gives rank 1. The
  // min below keeps the index inside the table should rounding ever bring u up to the last sum.
  const auto it = std::upper_bound(cumulative_.begin(), cumulative_.end(), u);
  return static_cast<std::uint32_t>(
      std::min<size_t>(it - cumulative_.begin(), cumulative_.size() - 1));
}

LogGenerator::LogGenerator(const LogShape& shape)
    : shape_(shape),
      random_(shape.seed),
      hostTail_(shape.hosts),
      pathTail_(shape.paths),
      queryTail_(shape.queryValues) {
  hosts_.reserve(shape.hosts);
  // Hosts are drawn before paths from the same sequence, so another number of hosts also changes
  // the paths for a given seed.
  for (std::uint32_t i = 0; i < shape.hosts; ++i) {
    hosts_.push_back(MakeHost(random_));
  }
  paths_.reserve(shape.paths);
  for (std::uint32_t i = 0; i < shape.paths; ++i) {
    paths_.push_back(MakePath(random_, i));
  }
}

// Moves the clock on by 0 to maxStep seconds and writes it as a date. Time never runs backwards,
// so the lines stand in order of time.
void LogGenerator::AppendStamp(std::string& out) {
  static constexpr std::array<std::uint32_t, 12> kDays = {31, 29, 31, 30, 31, 30,
                                                          31, 31, 30, 31, 30, 31};
  second_ += random_.Below(shape_.maxStep + 1);
  // Carries whole days out of the seconds: 86399 plus a step of 2 is 86401, which becomes the next
  // day at 00:00:01.
  day_ += second_ / 86400;
  second_ %= 86400;
  std::uint32_t year = 2024;
  std::uint32_t day = day_;
  std::uint32_t month = 0;
  // Takes whole months off the day count until the rest fits in one. Day 60 less January's 31
  // leaves 29, and less February's 29 in 2024 leaves 0: 01/Mar/2024. The table holds February's
  // leap length, from which other years lose a day.
  while (true) {
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    const std::uint32_t length = kDays[month] - (month == 1 && !leap ? 1 : 0);
    if (day < length) break;
    day -= length;
    if (++month == 12) {
      month = 0;
      ++year;
    }
  }
  out += '[';
  AppendTwoDigits(out, day + 1);
  out += '/';
  out += kMonths[month];
  out += '/';
  AppendNumber(out, year);
  out += ':';
  AppendTwoDigits(out, second_ / 3600);
  out += ':';
  AppendTwoDigits(out, second_ / 60 % 60);
  out += ':';
  AppendTwoDigits(out, second_ % 60);
  out += " +0900]";
}

void LogGenerator::AppendPath(std::string& out) {
  out += paths_[pathTail_.Pick(random_)];
  const std::uint32_t roll = random_.Below(100);
  if (roll < 8) {
    out += "?id=";
    // The value is itself a long-tailed rank, so small ids recur often and large ones are rare.
    AppendNumber(out, queryTail_.Pick(random_));
  } else if (roll < 10) {
    out += "?q=";
    out += OneOf(random_, kJapaneseWords);
    out += "&page=";
    AppendNumber(out, 1 + random_.Below(20));
  }
}

void LogGenerator::AppendReferrer(std::string& out) {
  const std::uint32_t roll = random_.Below(100);
  if (roll < 40) {
    out += '-';
  } else if (roll < 50) {
    out += "http://search.example.com/search?q=";
    out += OneOf(random_, kJapaneseWords);
    out += "&lang=ja";
  } else {
    out += "http://www.example.jp";
    out += paths_[pathTail_.Pick(random_)];
  }
}

void LogGenerator::AppendLine(std::string& out) {
  out += hosts_[hostTail_.Pick(random_)];
  out += " - - ";
  AppendStamp(out);
  out += " \"";
  const std::uint32_t method = random_.Below(100);
  out += method < 92 ? "GET " : method < 97 ? "POST " : "HEAD ";
  AppendPath(out);
  const std::uint32_t protocol = random_.Below(1000);
  // Rolls from 995 up, 0.5% of the lines, get no protocol, and the request ends right after the
  // path.
  if (protocol < 995) out += protocol < 700 ? " HTTP/1.1" : " HTTP/1.0";
  out += "\" ";
  const std::uint32_t status = random_.Below(100);
  if (status < 80) {
    out += "200 ";
    AppendNumber(out, 200 + random_.Below(60000));
  } else if (status < 88) {
    out += "304 -";
  } else if (status < 92) {
    out += "404 -";
  } else if (status < 95) {
    out += "404 ";
    AppendNumber(out, 200 + random_.Below(2000));
  } else if (status < 98) {
    out += "302 ";
    AppendNumber(out, 200 + random_.Below(500));
  } else {
    out += "500 -";
  }
  // The extra draw happens only for Mixed, where each line chooses its own format; the other two
  // formats decide without touching the sequence.
  const bool combined = shape_.format == LogFormat::Combined ||
                        (shape_.format == LogFormat::Mixed && random_.Chance(50));
  if (combined) {
    out += " \"";
    AppendReferrer(out);
    out += "\" \"";
    out += OneOf(random_, kAgents);
    out += '"';
  }
  out += '\n';
}

bool LogGenerator::Write(std::FILE* out) {
  std::string block;
  std::string line;
  std::uint64_t written = 0;
  while (true) {
    line.clear();
    AppendLine(line);
    // The first line that would pass the limit is dropped and ends the log, even if a shorter one
    // might still fit. A limit below the first line's length thus gives an empty log.
    if (written + block.size() + line.size() > shape_.bytes) break;
    block += line;
    // Lines gather into blocks of at least 1 MiB to keep the writes few. The size check above
    // counts both the bytes written and those still waiting here.
    if (block.size() >= (1u << 20)) {
      if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) return false;
      written += block.size();
      block.clear();
    }
  }
  if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) return false;
  // Buffered bytes may fail only when they reach the file, for instance on a full disk, so the
  // flush is part of the result.
  return std::fflush(out) == 0;
}

}  // namespace kerno::bench
