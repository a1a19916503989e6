// kerno-batch's counts by day and by hour (the JSON's days, hours and zones): against a count
// made here in Python on the published real logs and on logs across a month's end, a year's end
// and a leap day, with other zones and stamps that cannot be read; and the same for a log read
// whole, in parts, compressed, on one worker or on several.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace kerno::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPython = "/usr/bin/python3";

// Counts the lines of LOG that the analysis MODE counts (all: the all-contents requests; main:
// the lines holding " / ", as --main-page counts them) by the date, hour and zone of their
// stamps, as docs/json.md says, and holds the counts against the days, hours and zones of the
// JSON document; prints what differs and fails where anything does.
constexpr const char* kCount = R"PY(
import datetime, json, re, sys
log, mode, document = sys.argv[1:4]
lines = re.split(rb'\r\n|\r|\n', open(log, 'rb').read())
if lines and lines[-1] == b'':
    lines.pop()
MONTHS = [b'Jan', b'Feb', b'Mar', b'Apr', b'May', b'Jun', b'Jul', b'Aug', b'Sep', b'Oct',
          b'Nov', b'Dec']
STAMP = re.compile(rb'\[(\d\d)/([A-Za-z]{3})/(\d{4}):(\d\d):(\d\d):(\d\d) ([+-])(\d\d)(\d\d)\]')

def counted(line):
    if mode == 'main':
        return b' / ' in line
    get = line.find(b'GET ')
    if get < 0 or b' 404 -' in line:
        return False
    after = line[get + 1:].lower()
    if b'.gif' in after or b'.jpg' in after:
        return False
    http = line.find(b' HTTP/')
    if http <= get + 4:
        return False
    path = line[get + 4:http]
    return path == b'/' or b'.' in path

def when(line):
    host = line.find(b' - - ')
    if host < 0:
        return None
    m = STAMP.fullmatch(line[host + 5:host + 33])
    if not m or m.group(2) not in MONTHS:
        return None
    day, month, year, hour, minute, second, sign, zh, zm = m.groups()
    try:
        date = datetime.date(int(year), MONTHS.index(month) + 1, int(day))
    except ValueError:
        return None
    if int(hour) > 23 or int(minute) > 59 or int(second) > 60 or int(zh) > 23 or int(zm) > 59:
        return None
    return date.isoformat(), int(hour), (sign + zh + zm).decode()

days, hours, zones, unknown = {}, [0] * 24, {}, 0
for line in lines:
    if not counted(line):
        continue
    w = when(line)
    if w is None:
        unknown += 1
        continue
    days[w[0]] = days.get(w[0], 0) + 1
    hours[w[1]] += 1
    zones[w[2]] = zones.get(w[2], 0) + 1

def entries(key, pairs):
    out = [{key: k, 'count': n} for k, n in pairs]
    return out + ([{key: None, 'count': unknown}] if unknown else [])

expected = {'days': entries('date', sorted(days.items())),
            'hours': entries('hour', enumerate(hours)),
            'zones': entries('zone', sorted(zones.items()))}
doc = json.load(open(document, encoding='utf-8'))
failed = False
for member, want in expected.items():
    if doc.get(member) != want:
        failed = True
        print('%s: expected %s\n got %s' % (member, want, doc.get(member)))
total = sum(1 for line in lines if counted(line))
if sum(d['count'] for d in doc['days']) != total:
    failed = True
    print('the days do not add up to %d' % total)
sys.exit(1 if failed else 0)
)PY";

#define SKIP_WITHOUT_PYTHON() \
  if (!fs::exists(kPython)) GTEST_SKIP() << kPython << " is missing"

struct Analysis {
  const char* mode;  // as the count above takes it
  std::vector<std::string> options;
};
const Analysis kAnalyses[] = {{"all", {"--all"}}, {"main", {"--main-page"}}};

// Runs the analysis on `logs` into a JSON document and holds its times against the count of
// `whole`, the logs' text in one file.
void ExpectCountedAsPython(const ScratchDir& dir, const std::vector<std::string>& logs,
                           const std::string& whole, const Analysis& analysis,
                           const std::vector<std::string>& more = {}) {
  std::vector<std::string> args;
  for (const std::string& log : logs) args.insert(args.end(), {"--log", log});
  args.insert(args.end(), {"--json", dir / "times.json"});
  args.insert(args.end(), analysis.options.begin(), analysis.options.end());
  args.insert(args.end(), more.begin(), more.end());
  const ChildOutcome run = RunBatch(args);
  ASSERT_EQ(run.status, 0) << run.err;
  const ChildOutcome check =
      RunChild({kPython, "-c", kCount, whole, analysis.mode, dir / "times.json"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

TEST(BatchTimes, RealLogsMatchAnIndependentCount) {
  SKIP_WITHOUT_PYTHON();
  if (!fs::is_directory(KERNO_SHARED_LOGS)) GTEST_SKIP() << "no folder " << KERNO_SHARED_LOGS;
  ScratchDir dir;
  for (const auto& entry : fs::directory_iterator(KERNO_SHARED_LOGS)) {
    if (entry.path().extension() != ".log") continue;
    const std::string log = entry.path().string();
    for (const Analysis& analysis : kAnalyses) {
      SCOPED_TRACE(entry.path().filename().string() + ", " + analysis.mode);
      ExpectCountedAsPython(dir, {log}, log, analysis);
    }
  }
}

// Stamps at the edges of the calendar, in several zones, and stamps that cannot be read, each
// line once with a request that counts and once with one that does not.
std::string EdgesLog() {
  const std::vector<std::string> stamps = {
      "[31/Jan/2024:23:59:59 +0900]",  // a month's end
      "[01/Feb/2024:00:00:00 +0900]", "[28/Feb/2024:12:00:00 +0900]",
      "[29/Feb/2024:12:30:00 +0900]",  // a leap day
      "[01/Mar/2024:00:00:01 +0900]",
      "[31/Dec/2023:23:59:60 +0000]",  // a year's end, with a leap second
      "[01/Jan/2024:00:00:00 +0000]",
      "[29/Feb/2024:05:00:00 -0500]",  // the same day in other zones
      "[29/Feb/2024:05:00:00 +0530]",
      "[29/Feb/2023:12:00:00 +0900]",  // not a day of that year
      "[31/Apr/2024:12:00:00 +0900]", "[01/Mar/2024:24:00:00 +0900]",
      "[01/mar/2024:10:00:00 +0900]", "[01/Mar/2024:10:00:00 +09:00]",
      "[01/Mar/2024:10:00:00]",       "01/Mar/2024:10:00:00 +0900",
  };
  std::string log;
  for (const std::string& stamp : stamps) {
    log += "a.b.example.com - - " + stamp + " \"GET / HTTP/1.0\" 200 1\n";
    log += "a.b.example.com - - " + stamp + " \"GET /x.gif HTTP/1.0\" 200 1\r\n";
  }
  log += "no.marker.example.com [01/Mar/2024:10:00:00 +0900] \"GET / HTTP/1.0\" 200 1\r";
  log += "short.example.com - - [01/Mar/2024:10:00";
  return log;
}

TEST(BatchTimes, EdgesOfTheCalendarZonesAndUnreadableStamps) {
  SKIP_WITHOUT_PYTHON();
  ScratchDir dir;
  WriteBytes(dir / "edges.log", EdgesLog());
  for (const Analysis& analysis : kAnalyses) {
    SCOPED_TRACE(analysis.mode);
    ExpectCountedAsPython(dir, {dir / "edges.log"}, dir / "edges.log", analysis);
  }
  // What the count above holds the document to, written out once.
  ASSERT_EQ(RunBatch({"--log", dir / "edges.log", "--json", dir / "e.json", "--all"}).status, 0);
  const std::string json = ReadBytes(dir / "e.json");
  for (const char* entry :
       {"{\"date\": \"2023-12-31\", \"count\": 1}", "{\"date\": \"2024-02-29\", \"count\": 3}",
        "{\"date\": \"2024-03-01\", \"count\": 1}", "{\"date\": null, \"count\": 8}",
        "{\"hour\": 23, \"count\": 2}", "{\"hour\": null, \"count\": 8}",
        "{\"zone\": \"+0530\", \"count\": 1}", "{\"zone\": \"+0900\", \"count\": 5}"}) {
    EXPECT_NE(json.find(entry), std::string::npos) << entry << "\n" << json;
  }
}

// The real logs together, three times over (more than one chunk of a worker), read as one log,
// in parts, compressed, on one worker and on four: always the count of the whole.
TEST(BatchTimes, PartsWorkersAndCompressionGiveTheWhole) {
  SKIP_WITHOUT_PYTHON();
  if (!fs::is_directory(KERNO_SHARED_LOGS)) GTEST_SKIP() << "no folder " << KERNO_SHARED_LOGS;
  ScratchDir dir;
  std::string whole;
  for (int round = 0; round < 3; ++round)
    for (const auto& entry : fs::directory_iterator(KERNO_SHARED_LOGS))
      if (entry.path().extension() == ".log") {
        whole += ReadBytes(entry.path().string());
        if (!whole.ends_with('\n')) whole += '\n';
      }
  WriteBytes(dir / "whole.log", whole);
  std::vector<std::string> parts;
  for (std::size_t i = 0, at = 0; i < 3; ++i) {
    std::size_t end = i == 2 ? whole.size() : whole.find('\n', whole.size() * (i + 1) / 3) + 1;
    parts.push_back(dir / ("part" + std::to_string(i) + ".log"));
    WriteBytes(parts.back(), whole.substr(at, end - at));
    at = end;
  }
  ASSERT_EQ(
      RunChild({"/bin/sh", "-c", "gzip -c '" + parts[1] + "' > '" + parts[1] + ".gz'"}).status, 0);
  for (const Analysis& analysis : kAnalyses) {
    SCOPED_TRACE(analysis.mode);
    for (const char* jobs : {"1", "4"}) {
      SCOPED_TRACE(std::string("jobs ") + jobs);
      ExpectCountedAsPython(dir, {dir / "whole.log"}, dir / "whole.log", analysis,
                            {"--jobs", jobs});
      ExpectCountedAsPython(dir, {parts[0], parts[1] + ".gz", parts[2]}, dir / "whole.log",
                            analysis, {"--jobs", jobs});
    }
  }
}

}  // namespace
}  // namespace kerno::test
