// kerno-batch's counts by day and by hour (the JSON's days, hours and zones): against a count
// made here in Python on the published real logs and on logs across a month's end, a year's end
// and a leap day, with other zones and stamps that cannot be read; and the same for a log read
// whole, in parts, compressed, on one worker or on several, and through saved and kept tallies.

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
// JSON document; prints what differs and fails where anything does. The counted lines of a
// fourth file, when given, are of unknown time (a tally that keeps no times counted them).
constexpr const char* kCount = R"PY(
import datetime, json, re, sys
log, mode, document = sys.argv[1:4]
def lines_of(name):
    lines = re.split(rb'\r\n|\r|\n', open(name, 'rb').read())
    if lines and lines[-1] == b'':
        lines.pop()
    return lines
lines = lines_of(log)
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
timeless = lines_of(sys.argv[4]) if len(sys.argv) > 4 else []
unknown = sum(1 for line in timeless if counted(line))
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
total = sum(1 for line in lines + timeless if counted(line))
if sum(d['count'] for d in doc['days']) != total:
    failed = True
    print('the days do not add up to %d' % total)
sys.exit(1 if failed else 0)
)PY";

// Writes the tally IN as a tally of the first format version into OUT: the same head without
// its sections, the file's and the head's sizes and the checksum made again.
constexpr const char* kFirstVersion = R"PY(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
head_size = struct.unpack('<Q', data[24:32])[0]
lists = struct.unpack('<I', data[36:40])[0]
end = 48 + 8 * lists
for text in range(5):
    end += 8 + struct.unpack('<Q', data[end:end + 8])[0]
out = bytearray(data[:end] + data[head_size:-4])
out[8:12] = struct.pack('<I', 1)
out[16:24] = struct.pack('<Q', len(out) + 4)
out[24:32] = struct.pack('<Q', end)
out += struct.pack('<I', zlib.crc32(bytes(out)) & 0xFFFFFFFF)
open(sys.argv[2], 'wb').write(out)
)PY";

#define SKIP_WITHOUT_PYTHON() \
  if (!fs::exists(kPython)) GTEST_SKIP() << kPython << " is missing"

struct Analysis {
  const char* mode;  // as the count above takes it
  std::vector<std::string> options;
};
const Analysis kAnalyses[] = {{"all", {"--all"}}, {"main", {"--main-page"}}};

// Runs the analysis on `sources` (options such as --log FILE and --tally FILE) into a JSON
// document and holds its times against the count of `whole`, their text in one file, and of
// `timeless`, when named, whose lines are of unknown time.
void ExpectTimesOfSources(const ScratchDir& dir, std::vector<std::string> sources,
                          const std::string& whole, const Analysis& analysis,
                          const std::string& timeless = "") {
  sources.insert(sources.end(), {"--json", dir / "times.json"});
  sources.insert(sources.end(), analysis.options.begin(), analysis.options.end());
  const ChildOutcome run = RunBatch(sources);
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> count = {kPython, "-c",          kCount,
                                    whole,   analysis.mode, dir / "times.json"};
  if (!timeless.empty()) count.push_back(timeless);
  const ChildOutcome check = RunChild(count);
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// The same for the logs, read as one log, with the options `more`.
void ExpectCountedAsPython(const ScratchDir& dir, const std::vector<std::string>& logs,
                           const std::string& whole, const Analysis& analysis,
                           const std::vector<std::string>& more = {}) {
  std::vector<std::string> sources;
  for (const std::string& log : logs) sources.insert(sources.end(), {"--log", log});
  sources.insert(sources.end(), more.begin(), more.end());
  ExpectTimesOfSources(dir, sources, whole, analysis);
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

// The real logs together, `rounds` times over, in one file and in three parts cut at line ends.
struct WholeAndParts {
  std::string whole;
  std::vector<std::string> parts;
};
WholeAndParts RealLogsInParts(const ScratchDir& dir, int rounds) {
  std::string text;
  for (int round = 0; round < rounds; ++round)
    for (const auto& entry : fs::directory_iterator(KERNO_SHARED_LOGS))
      if (entry.path().extension() == ".log") {
        text += ReadBytes(entry.path().string());
        if (!text.ends_with('\n')) text += '\n';
      }
  WholeAndParts files{dir / "whole.log", {}};
  WriteBytes(files.whole, text);
  for (std::size_t i = 0, at = 0; i < 3; ++i) {
    std::size_t end = i == 2 ? text.size() : text.find('\n', text.size() * (i + 1) / 3) + 1;
    files.parts.push_back(dir / ("part" + std::to_string(i) + ".log"));
    WriteBytes(files.parts.back(), text.substr(at, end - at));
    at = end;
  }
  return files;
}

// The real logs together, three times over (more than one chunk of a worker), read as one log,
// in parts, compressed, on one worker and on four: always the count of the whole.
TEST(BatchTimes, PartsWorkersAndCompressionGiveTheWhole) {
  SKIP_WITHOUT_PYTHON();
  if (!fs::is_directory(KERNO_SHARED_LOGS)) GTEST_SKIP() << "no folder " << KERNO_SHARED_LOGS;
  ScratchDir dir;
  const WholeAndParts files = RealLogsInParts(dir, 3);
  const std::vector<std::string>& parts = files.parts;
  ASSERT_EQ(
      RunChild({"/bin/sh", "-c", "gzip -c '" + parts[1] + "' > '" + parts[1] + ".gz'"}).status, 0);
  for (const Analysis& analysis : kAnalyses) {
    SCOPED_TRACE(analysis.mode);
    for (const char* jobs : {"1", "4"}) {
      SCOPED_TRACE(std::string("jobs ") + jobs);
      ExpectCountedAsPython(dir, {files.whole}, files.whole, analysis, {"--jobs", jobs});
      ExpectCountedAsPython(dir, {parts[0], parts[1] + ".gz", parts[2]}, files.whole, analysis,
                            {"--jobs", jobs});
    }
  }
}

// Tallies of the parts, a tally of tallies, and a kept tally that counted a log in two runs as it
// grew give the times of one run over the whole; a tally of the first format version, which keeps
// no times, gives its lines as of unknown time.
TEST(BatchTimes, TalliesKeepTheTimesOfTheirLogs) {
  SKIP_WITHOUT_PYTHON();
  if (!fs::is_directory(KERNO_SHARED_LOGS)) GTEST_SKIP() << "no folder " << KERNO_SHARED_LOGS;
  ScratchDir dir;
  const WholeAndParts files = RealLogsInParts(dir, 1);
  const std::vector<std::string>& parts = files.parts;
  const std::string grown = dir / "grown.log";
  WriteBytes(dir / "rest.log", ReadBytes(parts[1]) + ReadBytes(parts[2]));
  for (const Analysis& analysis : kAnalyses) {
    SCOPED_TRACE(analysis.mode);
    const auto batch = [&](std::vector<std::string> args) {
      args.insert(args.end(), analysis.options.begin(), analysis.options.end());
      const ChildOutcome run = RunBatch(args);
      EXPECT_EQ(run.status, 0) << run.err;
    };
    const std::string t0 = dir / "t0.tally", t1 = dir / "t1.tally", t01 = dir / "t01.tally";
    batch({"--log", parts[0], "--save-tally", t0});
    batch({"--log", parts[1], "--save-tally", t1});
    batch({"--tally", t0, "--tally", t1, "--save-tally", t01});
    ExpectTimesOfSources(dir, {"--tally", t0, "--tally", t1, "--log", parts[2]}, files.whole,
                         analysis);
    ExpectTimesOfSources(dir, {"--tally", t01, "--log", parts[2]}, files.whole, analysis);

    const std::string kept = dir / "kept.tally";
    fs::remove(kept);
    WriteBytes(grown, ReadBytes(parts[0]) + ReadBytes(parts[1]));
    batch({"--keep", kept, "--log", grown});
    WriteBytes(grown, ReadBytes(parts[0]) + ReadBytes(parts[1]) + ReadBytes(parts[2]));
    ExpectTimesOfSources(dir, {"--keep", kept, "--log", grown}, files.whole, analysis);

    // The first version: the head without its sections, the sizes and the checksum made again.
    const std::string old = dir / "v1.tally";
    ASSERT_EQ(RunChild({kPython, "-c", kFirstVersion, t0, old}).status, 0);
    ExpectTimesOfSources(dir, {"--tally", old, "--log", parts[1], "--log", parts[2]},
                         dir / "rest.log", analysis, parts[0]);
  }
}

}  // namespace
}  // namespace kerno::test
