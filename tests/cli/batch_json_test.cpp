// kerno-batch --json: each document read back by a JSON parser of its own (Python's json
// module, as strict as RFC 8259 asks) and held against the report of the same run: the stamps,
// each ranking's TOTAL and rows, the catalogue's names, the summary, the inputs as given.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/text/cp932.h"
#include "packaging/version.h"
#include "tests/cli/glibc_cp932.h"
#include "tests/support/child_process.h"
#include "tests/support/report_rows.h"
#include "tests/support/scratch_dir.h"

namespace kerno::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPython = "/usr/bin/python3";

// Reads the document strictly (UTF-8 without a byte order mark, no duplicate member, no NaN or
// Infinity, no fraction) and prints each of its values on a line: its path, its type and its
// value, a string as the hexadecimal of its UTF-8, an object or array as its size.
constexpr const char* kFlatten = R"PY(
import json, sys
data = open(sys.argv[1], 'rb').read()
if data.startswith(b'\xef\xbb\xbf'):
    sys.exit('a byte order mark')
def members(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError('a member twice: %r' % keys)
    return dict(pairs)
def constant(name):
    raise ValueError('not JSON: ' + name)
def fraction(text):
    raise ValueError('a fraction: ' + text)
doc = json.loads(data.decode('utf-8'), object_pairs_hook=members, parse_constant=constant,
                 parse_float=fraction)
out = []
def walk(path, v):
    if isinstance(v, dict):
        out.append('%s\tobject\t%d' % (path, len(v)))
        for k, x in v.items():
            walk(path + '/' + k, x)
    elif isinstance(v, list):
        out.append('%s\tarray\t%d' % (path, len(v)))
        for i, x in enumerate(v):
            walk('%s/%d' % (path, i), x)
    elif isinstance(v, bool):
        out.append('%s\tbool\t%s' % (path, 'true' if v else 'false'))
    elif v is None:
        out.append('%s\tnull\t' % path)
    elif isinstance(v, int):
        out.append('%s\tnumber\t%d' % (path, v))
    else:
        out.append('%s\tstring\t%s' % (path, v.encode('utf-8').hex()))
walk('', doc)
sys.stdout.write(''.join(line + '\n' for line in out))
)PY";

std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

// A document as the parser read it: each path with its type and value (strings as UTF-8).
class Document {
 public:
  explicit Document(const std::string& file) {
    const ChildOutcome run = RunChild({kPython, "-c", kFlatten, file});
    if (run.status != 0) throw std::runtime_error("not a JSON document: " + run.err);
    std::size_t start = 0;
    for (std::size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = run.out.substr(start, end - start);
      const std::size_t tab1 = line.find('\t');
      const std::size_t tab2 = line.find('\t', tab1 + 1);
      Value value{line.substr(tab1 + 1, tab2 - tab1 - 1), line.substr(tab2 + 1)};
      if (value.type == "string") value.text = FromHex(value.text);
      values_[line.substr(0, tab1)] = value;
    }
  }

  bool Has(const std::string& path) const { return values_.count(path) != 0; }
  std::string Type(const std::string& path) const {
    const auto it = values_.find(path);
    return it == values_.end() ? "" : it->second.type;
  }
  // The value at `path` as its text: "" when there is none of that type.
  std::string Get(const std::string& path, const std::string& type) const {
    const auto it = values_.find(path);
    EXPECT_NE(it, values_.end()) << "no " << path;
    if (it == values_.end()) return "";
    EXPECT_EQ(it->second.type, type) << path;
    return it->second.type == type ? it->second.text : "";
  }
  std::string Text(const std::string& path) const { return Get(path, "string"); }
  std::uint64_t Number(const std::string& path) const {
    const std::string n = Get(path, "number");
    return n.empty() ? ~std::uint64_t{0} : std::stoull(n);
  }
  std::size_t Members(const std::string& path) const { return Number(path, "object"); }
  std::size_t Items(const std::string& path) const { return Number(path, "array"); }

 private:
  struct Value {
    std::string type;
    std::string text;
  };
  std::size_t Number(const std::string& path, const std::string& type) const {
    const std::string n = Get(path, type);
    return n.empty() ? 0 : std::stoul(n);
  }
  std::map<std::string, Value> values_;
};

// A name of the report as the log gave it: the report escapes three characters.
std::string Unescaped(std::string text) {
  for (const auto& [reference, character] :
       {std::pair{"&lt;", "<"}, std::pair{"&gt;", ">"}, std::pair{"&amp;", "&"}}) {
    for (std::size_t at; (at = text.find(reference)) != std::string::npos;)
      text.replace(at, std::string_view(reference).size(), character);
  }
  return text;
}

// A text from the log at `path`: decoded as the window shows it, and its bytes beside it under
// path_bytes exactly when that text does not give them back.
void ExpectLogText(const Document& doc, const std::string& path, const std::string& cp932) {
  EXPECT_EQ(doc.Text(path), DecodeCp932(cp932)) << path;
  if (EncodeCp932(DecodeCp932(cp932)) == cp932) {
    EXPECT_FALSE(doc.Has(path + "_bytes")) << path;
  } else {
    EXPECT_EQ(doc.Text(path + "_bytes"), [&] {
      std::string hex;
      for (const unsigned char b : cp932) {
        hex += "0123456789abcdef"[b >> 4];
        hex += "0123456789abcdef"[b & 0xF];
      }
      return hex;
    }()) << path;
  }
}

// The days, hours and zones of the document: each list in its order, its entries of the form
// docs/json.md gives, their counts adding up to the total, the unknown entry (null) last.
void ExpectTimesAddUp(const Document& doc, std::uint64_t total) {
  struct List {
    std::string name, key;
  };
  for (const List& list : {List{"days", "date"}, List{"hours", "hour"}, List{"zones", "zone"}}) {
    SCOPED_TRACE(list.name);
    const std::size_t items = doc.Items("/" + list.name);
    std::uint64_t sum = 0;
    std::string before;
    for (std::size_t i = 0; i < items; ++i) {
      const std::string item = "/" + list.name + "/" + std::to_string(i);
      EXPECT_EQ(doc.Members(item), 2u);
      const std::uint64_t count = doc.Number(item + "/count");
      sum += count;
      const std::string value = item + "/" + list.key;
      ASSERT_TRUE(doc.Has(value));
      if (i + 1 == items && doc.Type(value) == "null") {
        EXPECT_GT(count, 0u) << "an unknown entry of no lines";
        continue;
      }
      if (list.name == "hours") {
        EXPECT_EQ(doc.Number(value), i);
      } else {
        const std::string text = doc.Text(value);
        EXPECT_GT(text, before) << "out of order";
        EXPECT_GT(count, 0u) << text;
        before = text;
      }
    }
    if (list.name == "hours") {
      EXPECT_GE(items, 24u);
    }
    EXPECT_EQ(sum, total);
  }
}

// Each ranking of the document against the tables and totals of the report.
void ExpectRankingsOfReport(const Document& doc, const std::vector<std::string>& keys,
                            const ReportFigures& report) {
  ASSERT_TRUE(report.problems.empty()) << report.problems.front();
  ASSERT_EQ(report.tables.size(), keys.size());
  ASSERT_EQ(report.totals.size(), keys.size());
  EXPECT_EQ(doc.Members("/rankings"), keys.size());
  for (std::size_t t = 0; t < keys.size(); ++t) {
    const std::string path = "/rankings/" + keys[t];
    EXPECT_EQ(doc.Members(path), 2u);
    EXPECT_EQ(doc.Number(path + "/total"), report.totals[t]) << path;
    const std::vector<ReportRow>& rows = report.tables[t];
    ASSERT_EQ(doc.Items(path + "/rows"), rows.size()) << path;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::string row = path + "/rows/" + std::to_string(i);
      const std::string name = Unescaped(rows[i].name);
      EXPECT_EQ(doc.Members(row), EncodeCp932(DecodeCp932(name)) == name ? 3u : 4u) << row;
      EXPECT_EQ(doc.Number(row + "/rank"), i + 1);
      EXPECT_EQ(doc.Number(row + "/count"), rows[i].count) << row;
      ExpectLogText(doc, row + "/name", name);
    }
  }
}

// The members that are the same in every document.
void ExpectHead(const Document& doc, const std::string& analysis) {
  EXPECT_EQ(doc.Number("/format_version"), 1u);
  EXPECT_EQ(doc.Text("/version"), kVersion);
  EXPECT_EQ(doc.Text("/analysis"), analysis);
}

// A value the document's inputs must hold: its path below /inputs, type and value (UTF-8).
struct Input {
  std::string path;
  std::string type;
  std::string value;
};

struct JsonCase {
  const char* name;
  std::string log;  // CP932 bytes
  std::vector<std::string> options;
  std::string analysis;
  std::vector<Input> inputs;  // besides the sources, which are the one log
};

void PrintTo(const JsonCase& c, std::ostream* out) {
  *out << c.name;
}

std::string Line(const std::string& host, const std::string& date, const std::string& request,
                 const std::string& status = "200 100") {
  return host + " - - [" + date + ":10:00:00 +0900] \"" + request + "\" " + status + "\n";
}

// Names of every kind the document must carry: escapes JSON needs, the report's escapes,
// Japanese, control bytes, and bytes that do not decode or decode to a character CP932 writes
// otherwise; among more names than a top 10 shows.
std::string NamesLog() {
  std::string log = Line("a.b.example.com", "16/Jun/2000", "GET / HTTP/1.0") +
                    Line("c.example.com", "16/Jun/2000", "GET /q.cgi?a=\"1\"&b=<2>\\ HTTP/1.0") +
                    Cp932(Line("d.example.com", "17/Jun/2000", "GET /メイン.html HTTP/1.0")) +
                    Line("e.example.com", "17/Jun/2000", "GET /tab\t\x01.html HTTP/1.0") +
                    Line("f.\x80.example.com", "17/Jun/2000", "GET /\x80\x81.html HTTP/1.0") +
                    Line("g.example.com", "17/Jun/2000", "GET /\x87\x90\xED\x40.html HTTP/1.0") +
                    Line("h.example.com", "18/Jun/2000", "GET /end.\x81 HTTP/1.0") +
                    Line("spam.bad.net", "18/Jun/2000", "GET /index.html HTTP/1.0");
  for (int i = 0; i < 12; ++i)
    log += Line("x" + std::to_string(i) + ".example.com", "18/Jun/2000",
                "GET /p" + std::to_string(i % 11) + ".html HTTP/1.0");
  return log;
}

const std::vector<JsonCase> kCases = {
    {"all contents",
     NamesLog(),
     {"--all", "--exclude", "bad.net", "--top", "all"},
     "all_contents",
     {{"/exclude", "string", "bad.net"}, {"/row_limit", "null", ""}}},
    {"all contents, top 10 of more",
     NamesLog(),
     {"--all", "--top", "10"},
     "all_contents",
     {{"/exclude", "string", ""}, {"/row_limit", "number", "10"}}},
    {"single content",
     NamesLog(),
     {"--target", ".html", "--exclude", "bad.net"},
     "single_content",
     {{"/target", "string", ".html"},
      {"/main_page", "bool", "false"},
      {"/exclude", "string", "bad.net"},
      {"/row_limit", "number", "50"}}},
    {"main page",
     NamesLog(),
     {"--main-page", "--top", "10"},
     "single_content",
     {{"/target", "string", " メインページ"},
      {"/main_page", "bool", "true"},
      {"/row_limit", "number", "10"}}},
    {"a Japanese target",
     NamesLog(),
     {"--target", "メイン"},
     "single_content",
     {{"/target", "string", "メイン"}}},
    {"catalogue", NamesLog(), {"--catalogue"}, "catalogue", {}},
    // Typed texts that CP932 lacks match no line and stand in the document as typed; bytes that
    // are not UTF-8 become U+FFFD, with the bytes beside them.
    {"a target CP932 lacks",
     NamesLog(),
     {"--target", "/\U0001F600.html"},
     "single_content",
     {{"/target", "string", "/\U0001F600.html"}, {"/main_page", "bool", "false"}}},
    {"an excluded text CP932 lacks",
     NamesLog(),
     {"--all", "--exclude", "bad\u200B"},
     "all_contents",
     {{"/exclude", "string", "bad\u200B"}}},
    {"a target that is not UTF-8",
     NamesLog(),
     {"--target", "/\x83\x81\x83\x43\x83\x93.html", "--exclude", "\xFF"},
     "single_content",
     {{"/target", "string", "/\uFFFD\uFFFD\uFFFDC\uFFFD\uFFFD.html"},
      {"/target_bytes", "string", "2f838183438393" + std::string("2e68746d6c")},
      {"/exclude", "string", "\uFFFD"},
      {"/exclude_bytes", "string", "ff"}}},
    // Stamps that do not decode, and a log without lines.
    {"stamps that do not decode",
     Line("a.example.com", "1\x80/Jun/2000", "GET / HTTP/1.0") +
         Line("b.example.com", "18/Jun/2000\x81", "GET /a.html HTTP/1.0"),
     {"--all"},
     "all_contents",
     {}},
    {"empty log, all contents", "", {"--all", "--top", "all"}, "all_contents", {}},
    {"empty log, single content", "", {"--target", "/a.html"}, "single_content", {}},
    {"empty log, catalogue", "", {"--catalogue"}, "catalogue", {}},
};

#define SKIP_WITHOUT_PYTHON()                                          \
  if (!fs::exists(kPython)) {                                          \
    GTEST_SKIP() << kPython << " is missing (Debian package python3)"; \
  }

class BatchJson : public testing::TestWithParam<JsonCase> {
 protected:
  void SetUp() override { SKIP_WITHOUT_PYTHON(); }
};

TEST_P(BatchJson, DocumentHoldsTheReportsResults) {
  const JsonCase& c = GetParam();
  ScratchDir dir;
  WriteBytes(dir / "access.log", c.log);
  std::vector<std::string> args = {"--log", "access.log", "--report", "r.html", "--json", "r.json"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const ChildOutcome run = RunBatch(args, InFolder(dir.path()));
  ASSERT_EQ(run.status, 0) << run.err;
  const Document doc(dir / "r.json");
  const std::string report = ReadBytes(dir / "r.html");

  ExpectHead(doc, c.analysis);
  EXPECT_EQ(doc.Items("/inputs/sources"), 1u);
  EXPECT_EQ(doc.Members("/inputs/sources/0"), 2u);
  EXPECT_EQ(doc.Text("/inputs/sources/0/kind"), "log");
  EXPECT_EQ(doc.Text("/inputs/sources/0/name"), "access.log");
  for (const Input& input : c.inputs)
    EXPECT_EQ(doc.Get("/inputs" + input.path, input.type), input.value) << input.path;

  if (c.analysis == "catalogue") {
    EXPECT_EQ(doc.Members(""), 5u);
    EXPECT_EQ(doc.Members("/inputs"), 1u);
    std::vector<std::string> problems;
    const std::vector<std::string> names = ReadCatalogue(report, problems);
    ASSERT_TRUE(problems.empty()) << problems.front();
    ASSERT_EQ(doc.Items("/names"), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string path = "/names/" + std::to_string(i);
      EXPECT_EQ(doc.Members(path), EncodeCp932(DecodeCp932(names[i])) == names[i] ? 1u : 2u);
      ExpectLogText(doc, path + "/name", names[i]);
    }
    return;
  }
  const ReportFigures figures = ReadReport(report);
  const bool single = c.analysis == "single_content";
  std::size_t bytesMembers = 0;
  for (const Input& input : c.inputs) bytesMembers += input.path.ends_with("_bytes") ? 1 : 0;
  EXPECT_EQ(doc.Members("/inputs"), (single ? 5u : 3u) + bytesMembers);
  EXPECT_EQ(doc.Members(""), 11u + doc.Has("/first_stamp_bytes") + doc.Has("/last_stamp_bytes"));
  ExpectLogText(doc, "/first_stamp", Unescaped(figures.firstStamp));
  ExpectLogText(doc, "/last_stamp", Unescaped(figures.lastStamp));
  EXPECT_EQ(doc.Text("/summary") + "\n", run.out);
  const std::vector<std::string> keys =
      single ? std::vector<std::string>{"hosts"} : std::vector<std::string>{"contents", "hosts"};
  ExpectRankingsOfReport(doc, keys, figures);
  ExpectTimesAddUp(doc, figures.totals.at(0));
}

// The sources in their order, a saved tally among them and a log whose name is not UTF-8; the
// same document without a report.
TEST(BatchJsonSources, NamedInTheirOrderAndTheSameWithoutAReport) {
  SKIP_WITHOUT_PYTHON();
  ScratchDir dir;
  const std::string log = NamesLog();
  const std::string cp932Name = "\x83\x8D\x83\x4F.log";  // "ログ.log" in CP932
  WriteBytes(dir / "a.log", log.substr(0, log.size() / 3));
  WriteBytes(dir / cp932Name, log.substr(log.size() / 3, log.size() / 3));
  WriteBytes(dir / "c.log", log.substr(2 * (log.size() / 3)));
  ASSERT_EQ(
      RunBatch({"--log", "c.log", "--save-tally", "c.tally", "--all"}, InFolder(dir.path())).status,
      0);
  const std::vector<std::string> sources = {"--log",   "a.log", "--log", cp932Name, "--tally",
                                            "c.tally", "--all", "--top", "all"};
  std::vector<std::string> both = sources;
  both.insert(both.end(), {"--report", "r.html", "--json", "r.json"});
  std::vector<std::string> alone = sources;
  alone.insert(alone.end(), {"--json", "alone.json"});
  const ChildOutcome run = RunBatch(both, InFolder(dir.path()));
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(RunBatch(alone, InFolder(dir.path())).status, 0);
  EXPECT_EQ(ReadBytes(dir / "alone.json"), ReadBytes(dir / "r.json"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 7)
      << "a temporary file was left behind";

  const Document doc(dir / "r.json");
  EXPECT_EQ(doc.Items("/inputs/sources"), 3u);
  EXPECT_EQ(doc.Text("/inputs/sources/0/kind"), "log");
  EXPECT_EQ(doc.Text("/inputs/sources/0/name"), "a.log");
  EXPECT_EQ(doc.Members("/inputs/sources/1"), 3u);
  EXPECT_EQ(doc.Text("/inputs/sources/1/name"), "\uFFFD\uFFFD\uFFFDO.log");
  EXPECT_EQ(doc.Text("/inputs/sources/1/name_bytes"), "838d834f2e6c6f67");
  EXPECT_EQ(doc.Text("/inputs/sources/2/kind"), "tally");
  EXPECT_EQ(doc.Text("/inputs/sources/2/name"), "c.tally");
  EXPECT_EQ(doc.Text("/summary") + "\n", run.out);
  ExpectRankingsOfReport(doc, {"contents", "hosts"}, ReadReport(ReadBytes(dir / "r.html")));
}

// JSON written to standard output is all that goes there, for a script reading a pipe: the
// summary or the names go with it into the document only.
TEST(BatchJsonSources, OnStandardOutputItIsAllThatGoesThere) {
  SKIP_WITHOUT_PYTHON();
  ScratchDir dir;
  WriteBytes(dir / "access.log", NamesLog());
  for (const char* mode : {"--all", "--catalogue"}) {
    SCOPED_TRACE(mode);
    const ChildOutcome piped =
        RunBatch({"--log", "access.log", "--json", "/dev/stdout", mode}, InFolder(dir.path()));
    ASSERT_EQ(piped.status, 0) << piped.err;
    ASSERT_EQ(
        RunBatch({"--log", "access.log", "--json", "r.json", mode}, InFolder(dir.path())).status,
        0);
    EXPECT_EQ(piped.out, ReadBytes(dir / "r.json"));
  }
}

// The published real-world logs: every row of both rankings, and the catalogue.
TEST(BatchJsonRealLogs, EveryRowOfEveryRankingAndEveryName) {
  SKIP_WITHOUT_PYTHON();
  if (!fs::is_directory(KERNO_SHARED_LOGS)) GTEST_SKIP() << "no folder " << KERNO_SHARED_LOGS;
  ScratchDir dir;
  for (const auto& entry : fs::directory_iterator(KERNO_SHARED_LOGS)) {
    if (entry.path().extension() != ".log") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::string log = entry.path().string();
    const ChildOutcome run = RunBatch({"--log", log, "--report", dir / "r.html", "--json",
                                       dir / "r.json", "--all", "--top", "all"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Document doc(dir / "r.json");
    EXPECT_EQ(doc.Text("/summary") + "\n", run.out);
    ExpectRankingsOfReport(doc, {"contents", "hosts"}, ReadReport(ReadBytes(dir / "r.html")));

    ASSERT_EQ(
        RunBatch({"--log", log, "--report", dir / "c.txt", "--json", dir / "c.json", "--catalogue"})
            .status,
        0);
    const Document catalogue(dir / "c.json");
    std::vector<std::string> problems;
    const std::vector<std::string> names = ReadCatalogue(ReadBytes(dir / "c.txt"), problems);
    ASSERT_EQ(catalogue.Items("/names"), names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
      ExpectLogText(catalogue, "/names/" + std::to_string(i) + "/name", names[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, BatchJson, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<JsonCase>& info) {
                           std::string name;
                           for (const char ch : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

}  // namespace
}  // namespace kerno::test
