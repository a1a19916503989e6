#include "engine/tally/tally_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/count/partitioned_counter.h"
#include "engine/messages.h"
#include "engine/run_error.h"
#include "engine/tally/read_marks.h"
#include "engine/tally/tally_checksum.h"
#include "engine/tally/tally_merge.h"
#include "engine/tally/tally_writer.h"
#include "engine/tally/time_section.h"
#include "tests/support/scratch_dir.h"

namespace kerno {
namespace {

namespace tf = tally_format;
using test::ScratchDir;
using Counts = std::map<std::string, std::uint64_t>;

// Fills only the inputs that fit the kind: a catalogue has neither excluded text nor target, and
// only a single-content head has a target. The list sizes in `names` stay empty; WriteTally works
// them out, while a forged head must set them itself.
tf::Head HeadOf(TallyKind kind, std::uint64_t total) {
  tf::Head head;
  head.inputs.kind = kind;
  head.total = total;
  if (kind != TallyKind::Catalogue) head.inputs.exclude = "example.jp";
  if (kind == TallyKind::SingleContent) {
    head.inputs.target = "/index.html";
    head.inputs.targetShown = "/index.html";
  }
  head.stamps = {"01/May/2024", "03/May/2024", true};
  return head;
}

// Writes a tally of `lists`, each list's names spread over `parts` counters as a run's
// workers hold them, and returns the file's bytes.
std::string Save(const std::string& name, const tf::Head& head, const std::vector<Counts>& lists,
                 unsigned parts) {
  std::vector<std::vector<NameCounter>> counters(lists.size());
  std::vector<TallyList> tallyLists;
  for (std::size_t l = 0; l < lists.size(); ++l) {
    counters[l].resize(parts);
    std::size_t i = 0;
    for (const auto& [n, count] : lists[l]) counters[l][i++ % parts].Add(n, count);
    tallyLists.emplace_back();
    for (const NameCounter& c : counters[l]) tallyLists.back().push_back(&c);
  }
  AtomicFile out(name);
  WriteTally(out, head, tallyLists, parts);
  out.Commit();
  return test::ReadBytes(name);
}

// Every entry of every list of an opened tally, read round by round.
std::vector<Counts> Entries(TallyFile& file, std::size_t roundBytes = TallyFile::kRoundBytes) {
  std::vector<Counts> lists(file.head().names.size());
  TallyBuffer buffer;
  file.ReadLists(
      buffer,
      [&](const TallyRound& round) {
        for (const TallyRound::Block& block : round.blocks())
          round.ForEachEntry(block, [&](std::string_view name, std::uint64_t count) {
            lists[block.list][std::string(name)] += count;
          });
      },
      roundBytes);
  return lists;
}

// Feeds `bytes` into the FIFO `fifo` from a thread of its own, a piece at a time, as another
// program writing into a pipe does; the reader may stop reading at any point.
class FifoFeed {
 public:
  FifoFeed(const std::string& fifo, std::string bytes) {
    signal(SIGPIPE, SIG_IGN);  // a reader that stops must not end the test
    thread_ = std::jthread([fifo, bytes = std::move(bytes)] {
      const int fd = open(fifo.c_str(), O_WRONLY);
      if (fd < 0) return;
      for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n =
            write(fd, bytes.data() + at, std::min<std::size_t>(bytes.size() - at, 4096));
        if (n <= 0) break;  // EPIPE: the reader has gone
        at += static_cast<std::size_t>(n);
      }
      close(fd);
    });
  }

 private:
  std::jthread thread_;
};

// A FIFO in `dir`, made afresh.
std::string MadeFifo(const ScratchDir& dir) {
  const std::string fifo = dir / "tally.fifo";
  std::filesystem::remove(fifo);
  EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  return fifo;
}

// The message of the RunError that opening and reading `name` throws; empty when none does.
std::string RefusalOf(const std::string& name) {
  try {
    TallyFile file(name);
    Entries(file);
  } catch (const RunError& e) {
    EXPECT_EQ(e.kind(), RunError::Kind::FileError);
    return e.what();
  }
  return "";
}

// The bytes with their last four replaced by the checksum of those before.
std::string Rechecked(std::string bytes) {
  bytes.resize(bytes.size() - tf::kChecksumSize);
  TallyChecksum checksum;
  checksum.Add(bytes);
  tf::PutU32(bytes, checksum.value());
  return bytes;
}

// A mark of the key's text, `length` long, and nothing else.
ReadMark MarkOf(const char* key, std::uint64_t length) {
  ReadMark mark;
  mark.key = FingerprintOf(key);
  mark.length = length;
  return mark;
}

// Marks of two texts, one of them read whole from a compressed file.
ReadMarks SomeMarks() {
  ReadMarks marks;
  marks.Add({FingerprintOf("a"), 4000, FingerprintOf("a"), FingerprintOf("b"), {}, "access.log"});
  marks.Add({FingerprintOf("c"),
             90000,
             FingerprintOf("c"),
             FingerprintOf("d"),
             {2048, FingerprintOf("e"), FingerprintOf("f")},
             "/var/log/\xe3\x81\x82.log.2.gz"});
  return marks;
}

// The full message has three lines: the general text, the file's name and the reason.
std::string ReadError(const std::string& name, const std::string& reason) {
  return std::string(kCannotReadTally) + "\n" + name + "\n" + reason;
}

// The same `count` gives the same map each time, so a test may call this again instead of keeping
// a copy. Counts run from 1 to 13 and are never 0, which a tally refuses. For i = 14 the name is
// /page14.html?q=a&b and the count is 1 + 14 % 13 = 2.
Counts ManyNames(std::size_t count) {
  Counts names;
  for (std::size_t i = 0; i < count; ++i)
    names["/page" + std::to_string(i) + (i % 7 == 0 ? ".html?q=a&b" : ".html")] = 1 + i % 13;
  return names;
}

// A days-and-hours section of `lines` lines, all at ten on one day.
std::string DaysOf(std::uint64_t lines) {
  DayCounts day;
  day.day.date = {2024, 2, 29};
  day.day.zone = {'+', '0', '9', '0', '0'};
  day.hours[10] = lines;
  return tf::EncodeTimes(TimeCounts{{day}, 0});
}

// Gives the head's total for an all-contents tally, whose content counts must add up to it
// exactly.
std::uint64_t Sum(const Counts& counts) {
  std::uint64_t sum = 0;
  for (const auto& [name, n] : counts) sum += n;
  return sum;
}

// Whatever the kind, the number of parts and the names' bytes, a tally reads back as it was
// written: its head, and every name of every list with its count (1 for the catalogue).
TEST(TallyFile, ReadsBackWhatWasWritten) {
  const Counts many = ManyNames(3 * tf::kBlockEntries + 5);  // several blocks a part
  const Counts odd = {{std::string("a\0b.html", 8), 2},
                      {"\x82\xa0\xff.html", 1},
                      {std::string(100000, 'x') + ".html", 3},
                      {"h.example.jp", 4}};
  Counts hosts = {{"a.example.jp", 5}, {"b.example.jp", 4}};
  tf::Head unmatchable = HeadOf(TallyKind::SingleContent, 12);
  unmatchable.inputs.target.clear();
  unmatchable.inputs.targetMatchable = false;
  unmatchable.inputs.targetShown = "/&#x1F600;.html";
  tf::Head noLines = HeadOf(TallyKind::AllContents, 0);
  noLines.stamps = {};
  tf::Head emptyStamps = HeadOf(TallyKind::SingleContent, 1);
  emptyStamps.stamps = {"", "", true};
  Counts catalogue = many;
  for (auto& [name, n] : catalogue) n = 1;
  tf::Head sections = HeadOf(TallyKind::AllContents, Sum(hosts));
  sections.sections = {{tf::kMarksSection, SomeMarks().Encode()},
                       {tf::kDaysSection, DaysOf(Sum(hosts))}};
  struct Case {
    const char* name;
    tf::Head head;
    std::vector<Counts> lists;
  };
  const std::vector<Case> cases = {
      {"single content", HeadOf(TallyKind::SingleContent, 10), {hosts}},
      {"all contents", HeadOf(TallyKind::AllContents, Sum(many)), {many, hosts}},
      {"catalogue", HeadOf(TallyKind::Catalogue, 0), {catalogue}},
      {"odd name bytes", HeadOf(TallyKind::AllContents, Sum(odd)), {odd, odd}},
      {"target without a CP932 form", unmatchable, {hosts}},
      {"logs without lines", noLines, {{}, {}}},
      {"lines without stamps", emptyStamps, {{}}},
      {"read marks and another section", sections, {hosts, hosts}},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    for (const unsigned parts : {1u, 3u}) {
      SCOPED_TRACE(std::string(c.name) + ", parts " + std::to_string(parts));
      const std::string name = dir / "t.tally";
      Save(name, c.head, c.lists, parts);
      TallyFile file(name);
      tf::Head expected = c.head;
      expected.names.clear();
      for (const Counts& list : c.lists) expected.names.push_back(list.size());
      EXPECT_EQ(file.head(), expected);
      EXPECT_EQ(Entries(file), c.lists);
      // A plain file can be read again, as a run that starts over with fewer workers does; in
      // rounds of any size, a block larger than a round being a round of its own.
      for (const std::size_t round : {std::size_t{1}, std::size_t{5000}})
        EXPECT_EQ(Entries(file, round), c.lists);
      // Through a pipe, as its bytes come.
      const std::string fifo = MadeFifo(dir);
      const FifoFeed feed(fifo, test::ReadBytes(name));
      TallyFile piped(fifo);
      EXPECT_EQ(piped.head(), expected);
      EXPECT_EQ(Entries(piped, 5000), c.lists);
    }
  }
}

// A tally of version 1, which has no sections, is read as it was written.
TEST(TallyFile, ReadsVersionOne) {
  ScratchDir dir;
  const Counts hosts = {{"a.example.jp", 5}, {"b.example.jp", 4}};
  const tf::Head head = HeadOf(TallyKind::SingleContent, 9);
  std::string bytes = Save(dir / "t.tally", head, {hosts}, 2);
  bytes[8] = 1;
  test::WriteBytes(dir / "t.tally", Rechecked(bytes));
  TallyFile file(dir / "t.tally");
  tf::Head expected = head;
  expected.names = {2};
  EXPECT_EQ(file.head(), expected);
  EXPECT_EQ(Entries(file), std::vector<Counts>{hosts});
}

// A file that was cut, damaged, or is no tally of this version is refused with the reason,
// whichever byte was hit, from a plain file and through a pipe alike.
TEST(TallyFile, RefusesWhatIsNoWholeTally) {
  ScratchDir dir;
  const std::string good =
      Save(dir / "good.tally", HeadOf(TallyKind::AllContents, Sum(ManyNames(9000))),
           {ManyNames(9000), {{"h.example.jp", 3}}}, 2);
  const std::size_t size = good.size();
  const auto flip = [&](std::size_t at) {
    std::string b = good;
    b[at] = static_cast<char>(b[at] ^ 0x10);
    return b;
  };
  std::string version = good;
  version[8] = 3;
  const auto sized = [&](std::uint64_t fileSize) {
    std::string b = good;
    std::memcpy(b.data() + 16, &fileSize, 8);
    return b;
  };
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"a byte of a name", flip(size / 2), kTallyDamaged},
      {"a byte of the head's texts", flip(tf::kStartSize + 40), kTallyDamaged},
      {"a byte of the total", flip(tf::kStartSize + 9), kTallyDamaged},
      {"a byte of the checksum", flip(size - 2), kTallyDamaged},
      {"a file size too small", sized(size - 1), kTallyDamaged},
      {"a file size too large", sized(size + 1), kTallyCut},
      {"a byte of the magic", flip(1), kTallyForeign},
      {"cut in the middle", good.substr(0, size / 2), kTallyCut},
      {"cut in the fixed start", good.substr(0, 20), kTallyCut},
      {"cut before the checksum", good.substr(0, size - 4), kTallyCut},
      {"one byte too many", good + "x", kTallyDamaged},
      {"empty", "", kTallyForeign},
      {"a log", "h.example.jp - - [01/May/2024:10:00:00 +0900] \"GET / HTTP/1.0\" 200 1\n",
       kTallyForeign},
      {"a picture", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\0'), kTallyForeign},
      {"another version", version, "この版では読めない形式です。形式の版: 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = dir / "bad.tally";
    test::WriteBytes(name, c.bytes);
    EXPECT_EQ(RefusalOf(name), ReadError(name, c.reason));
    // A pipe tells its size only at its end, and gives the same reason.
    const std::string fifo = MadeFifo(dir);
    const FifoFeed feed(fifo, c.bytes);
    EXPECT_EQ(RefusalOf(fifo), ReadError(fifo, c.reason)) << "through a pipe";
  }
  EXPECT_EQ(RefusalOf(dir / "missing.tally"),
            ReadError(dir / "missing.tally", "No such file or directory"));
  EXPECT_EQ(RefusalOf(dir.path().string()), ReadError(dir.path().string(), "Is a directory"));
}

// The bytes of a tally forged with a valid checksum: the head, the lists as given, the CRC.
std::string Forged(const tf::Head& head, const std::string& lists) {
  // The head stores the size of the whole file, so the size, checksum included, has to be worked
  // out before the head is encoded.
  const std::uint64_t size = tf::HeadSize(head) + lists.size() + tf::kChecksumSize;
  std::string bytes = tf::EncodeHead(head, size) + lists;
  TallyChecksum checksum;
  // The checksum covers the head and the lists but not itself, so it is taken before its own four
  // bytes are appended.
  checksum.Add(bytes);
  tf::PutU32(bytes, checksum.value());
  return bytes;
}

// One list of one block of entries (size, count, bytes each).
std::string OneBlock(const std::vector<std::pair<std::string, std::uint64_t>>& entries,
                     bool counted = true) {
  // Each entry is the name's size, the count unless `counted` is false, then the name. {"a.b", 4}
  // becomes 5 bytes: 3, 4 and the three letters.
  std::string block;
  for (const auto& [name, n] : entries) {
    tf::PutVarint(block, name.size());
    if (counted) tf::PutVarint(block, n);
    block += name;
  }
  std::string list;
  // A list starts with its number of blocks, and each block with its number of entries and its
  // size in bytes. With the 5-byte block above, the list takes 24 + 5 = 29 bytes.
  tf::PutU64(list, 1);
  tf::PutU64(list, entries.size());
  tf::PutU64(list, block.size());
  return list + block;
}

// A forged file whose checksum holds but whose contents cannot come from a run is refused as
// damaged when it is read or added, before any of it reaches a report, and what its head
// claims costs no more than the file holds.
TEST(TallyFile, RefusesForgedContents) {
  const auto head = [](TallyKind kind, std::uint64_t total, std::vector<std::uint64_t> names) {
    tf::Head h = HeadOf(kind, total);
    h.names = std::move(names);
    return h;
  };
  std::string noList;
  tf::PutU64(noList, 0);
  tf::Head catalogueWithTarget = head(TallyKind::Catalogue, 0, {1});
  catalogueWithTarget.inputs.target = "/x.html";
  tf::Head stampsWithoutLines = head(TallyKind::SingleContent, 1, {1});
  stampsWithoutLines.stamps.lines = false;
  // Sections as written, or forged bytes in their place, after a head of one host.
  const auto withSections = [&](std::vector<tf::Section> sections) {
    tf::Head h = head(TallyKind::SingleContent, 1, {1});
    h.sections = std::move(sections);
    return Forged(h, OneBlock({{"a.b", 1}}));
  };
  const auto section = [](std::uint32_t kind, std::uint64_t size, const std::string& bytes) {
    std::string b;
    tf::PutU32(b, kind);
    tf::PutU32(b, 0);
    tf::PutU64(b, size);
    return b + bytes;
  };
  const auto withSectionBytes = [&](const std::string& bytes) {
    // The head's size takes the bytes in: only the sections' own sizes are wrong.
    const tf::Head h = head(TallyKind::SingleContent, 1, {1});
    const std::string lists = OneBlock({{"a.b", 1}});
    const std::uint64_t headSize = tf::HeadSize(h) + bytes.size();
    std::string b = tf::EncodeHead(h, headSize + lists.size() + tf::kChecksumSize);
    std::memcpy(b.data() + 24, &headSize, 8);
    return Rechecked(b + bytes + lists + "0000");
  };
  // Marks as the section holds them, whatever they are.
  const auto marksOf = [](const std::vector<ReadMark>& marks) {
    std::string b;
    tf::PutU32(b, kMarkWindow);
    tf::PutU32(b, 0);
    tf::PutU64(b, marks.size());
    for (const ReadMark& m : marks) {
      ReadMarks one;
      one.Add(m);
      b += one.Encode().substr(16);
    }
    return b;
  };
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"counts above the total",
       Forged(head(TallyKind::SingleContent, 3, {1}), OneBlock({{"a.b", 4}}))},
      {"contents that miss the total",
       Forged(head(TallyKind::AllContents, 5, {1, 0}), OneBlock({{"/a.html", 4}}) + noList)},
      {"counts that overflow", Forged(head(TallyKind::SingleContent, ~std::uint64_t{0}, {2}),
                                      OneBlock({{"a.b", ~std::uint64_t{0}}, {"c.d", 2}}))},
      {"an empty name", Forged(head(TallyKind::SingleContent, 1, {1}), OneBlock({{"", 1}}))},
      {"a count of 0", Forged(head(TallyKind::SingleContent, 1, {1}), OneBlock({{"a.b", 0}}))},
      {"a name with a line end",
       Forged(head(TallyKind::Catalogue, 0, {1}), OneBlock({{"/a\n.html", 1}}, false))},
      {"fewer names than the head says",
       Forged(head(TallyKind::SingleContent, 9, {2}), OneBlock({{"a.b", 1}}))},
      {"far more names than the file can hold",
       Forged(head(TallyKind::SingleContent, 9, {std::uint64_t{1} << 40}), OneBlock({{"a.b", 1}}))},
      {"a name past its block",
       [&] {
         std::string list = OneBlock({{"a.b", 1}});
         list[list.size() - 5] = 9;  // the name's size, before its count and bytes
         return Forged(head(TallyKind::SingleContent, 9, {1}), list);
       }()},
      {"bytes after the lists",
       Forged(head(TallyKind::SingleContent, 1, {1}), OneBlock({{"a.b", 1}}) + "x")},
      {"a catalogue with a target", Forged(catalogueWithTarget, OneBlock({{"/x", 1}}, false))},
      {"stamps without lines", Forged(stampsWithoutLines, OneBlock({{"a.b", 1}}))},
      {"sections out of order", withSections({{2, ""}, {1, SomeMarks().Encode()}})},
      {"a section twice", withSections({{1, ""}, {1, ""}})},
      {"a section of an unknown kind", withSections({{3, ""}})},
      // The days and hours are checked with the head (their own forms in time_section_test).
      {"days and hours that miss the total",
       withSections({{1, SomeMarks().Encode()}, {2, DaysOf(2)}})},
      {"days and hours that are none", withSections({{1, SomeMarks().Encode()}, {2, "x"}})},
      {"days and hours in a catalogue", [&] {
         tf::Head h = head(TallyKind::Catalogue, 0, {1});
         h.sections = {{1, SomeMarks().Encode()}, {2, tf::EncodeTimes(TimeCounts{})}};
         return Forged(h, OneBlock({{"/x", 1}}, false));
       }()},
      {"a section past the head", withSectionBytes(section(1, 200, ""))},
      {"a section's zero word set", withSectionBytes([&] {
         std::string b = section(2, DaysOf(1).size(), DaysOf(1));
         b[5] = 1;
         return b;
       }())},
      {"part of a section's head", withSectionBytes(std::string(9, '\0'))},
      {"sections in version 1", [&] {
         std::string b = withSections({{2, DaysOf(1)}});
         b[8] = 1;
         return Rechecked(b);
       }()},
      {"marks of another window", withSections({{1, [] {
                                                   std::string b = SomeMarks().Encode();
                                                   b[0] = 1;
                                                   return b;
                                                 }()}})},
      {"a mark of no length", withSections({{1, marksOf({MarkOf("a", 0)})}})},
      {"a key twice",
       withSections({{1, marksOf({MarkOf("a", 5), MarkOf("a", 9)})}})},
      {"marks past their section", withSections({{1, [] {
                                                    std::string b = SomeMarks().Encode();
                                                    b.resize(b.size() - 1);
                                                    return b;
                                                  }()}})},
      {"a compressed file of no size with fingerprints", withSections({{1, [&] {
         ReadMark m = MarkOf("a", 5);
         m.compressed.start = FingerprintOf("x");
         std::string b = marksOf({m});
         return b;
       }()}})},
  };
  ScratchDir dir;
  // The forgeries' own framing, well formed, is read.
  for (const std::string& good : {withSections({{1, SomeMarks().Encode()}, {2, DaysOf(1)}}),
                                  withSectionBytes(section(2, DaysOf(1).size(), DaysOf(1)))}) {
    test::WriteBytes(dir / "good.tally", good);
    EXPECT_EQ(RefusalOf(dir / "good.tally"), "");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = dir / "forged.tally";
    test::WriteBytes(name, c.bytes);
    std::string message;
    std::size_t room = 0;  // the most names the counters were asked to make room for
    try {
      TallyFile file(name);
      TallyBuffer buffer;
      PartitionedCounter counter(2);
      AddSavedTally(
          file, buffer, 2, nullptr,
          [&](std::size_t, std::size_t names) { room = std::max(room, names); },
          [&](unsigned w, std::size_t, std::string_view n, std::uint64_t k) {
            counter.Put(w, n, k);
          },
          [&](unsigned w) { counter.Exchange(w); });
    } catch (const RunError& e) {
      message = e.what();
    }
    EXPECT_EQ(message, ReadError(name, kTallyDamaged));
    // Room is made for the names the head gives only as far as the file can hold them, since
    // the entries are added before the checksum at the end is read.
    EXPECT_LE(room, c.bytes.size());
  }
}

// Added on several workers, a tally's entries land in the counters as they were saved, each
// name in one part.
TEST(TallyFile, AddsItsEntriesOnTheWorkers) {
  ScratchDir dir;
  const Counts contents = ManyNames(20000);
  const Counts hosts = {{"a.example.jp", 7}, {"b.example.jp", 9}};
  Save(dir / "t.tally", HeadOf(TallyKind::AllContents, Sum(contents)), {contents, hosts}, 3);
  TallyFile file(dir / "t.tally");
  TallyBuffer buffer;
  for (const unsigned workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    std::vector<std::unique_ptr<PartitionedCounter>> counters;
    for (int l = 0; l < 2; ++l) counters.push_back(std::make_unique<PartitionedCounter>(workers));
    AddSavedTally(
        file, buffer, workers, nullptr,
        [&](std::size_t list, std::size_t names) { counters[list]->Reserve(names); },
        [&](unsigned w, std::size_t list, std::string_view n, std::uint64_t k) {
          counters[list]->Put(w, n, k);
        },
        [&](unsigned w) {
          for (auto& c : counters) c->Exchange(w);
        });
    std::vector<Counts> added(2);
    for (int l = 0; l < 2; ++l) {
      counters[l]->Finish();
      for (const NameCounter* part : counters[l]->Parts())
        part->ForEach([&](std::string_view n, std::uint64_t k) { added[l][std::string(n)] += k; });
    }
    EXPECT_EQ(added[0], contents);
    EXPECT_EQ(added[1], hosts);
  }
}

// What a refusal of other inputs says: the first of kind, target and excluded text that
// differs, with both values as the user typed them.
TEST(TallyInputs, DifferenceNamesWhatDiffers) {
  const auto single = [](std::string target, std::string exclude) {
    return AnalysisTallyInputs(Analysis::SingleContent, LogSearchTerm(target),
                               LogSearchTerm(exclude));
  };
  const TallyInputs all = AnalysisTallyInputs(Analysis::AllContents, {}, LogSearchTerm("a.jp"));
  // Built by hand as a text without a CP932 form: no bytes, not matchable, only a shown form. The
  // message can therefore only quote the shown form.
  SearchTerm emoji;
  emoji.bytes.clear();
  emoji.matchable = false;
  emoji.shown = "/&#x1F600;";
  const TallyInputs unmatchable = AnalysisTallyInputs(Analysis::SingleContent, emoji, {});
  struct Case {
    const char* name;
    TallyInputs saved, run;
    std::string difference;
  };
  // The order of checks shows in the case "kinds": kind, target and excluded text all differ
  // there, yet only the kind is reported. In the targets case the CP932 bytes 83 7A must appear in
  // the message as the UTF-8 character ホ. An empty excluded text is written as なし instead of empty
  // quotes.
  const std::vector<Case> cases = {
      {"the same", single("/a.html", "x.jp"), single("/a.html", "x.jp"), ""},
      {"kinds", all, single("/a.html", ""),
       "解析の種類: 集計ファイルはすべてのコンテンツの解析、この実行は検索対象ファイルの解析"},
      {"catalogue", CatalogueTallyInputs(), all,
       "解析の種類: 集計ファイルはコンテンツ一覧、この実行はすべてのコンテンツの解析"},
      {"targets", single("/a.html", ""), single("/\x83\x7a.html", ""),
       "検索対象ファイル: 集計ファイルは「/a.html」、この実行は「/ホ.html」"},
      {"a target without a CP932 form", unmatchable, single("/a.html", ""),
       "検索対象ファイル: 集計ファイルは「/&#x1F600;」、この実行は「/a.html」"},
      {"excluded texts", single("/a.html", "x.jp"), single("/a.html", ""),
       "対象除外ドメイン: 集計ファイルは「x.jp」、この実行はなし"},
      {"the excluded text of all contents", all,
       AnalysisTallyInputs(Analysis::AllContents, {}, LogSearchTerm("b.jp")),
       "対象除外ドメイン: 集計ファイルは「a.jp」、この実行は「b.jp」"},
      // A text that can match no line excludes nothing, as an empty one does.
      {"excluded texts that exclude nothing", single("/a", ""), single("/a", "x\ny"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The saved inputs go first. Swapping the arguments would credit the run's values to the file.
    EXPECT_EQ(InputsDifference(c.saved, c.run), c.difference);
  }
}

}  // namespace
}  // namespace kerno
