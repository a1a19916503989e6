// Fuzzes the reading of saved tallies: arbitrary bytes as a tally file, perhaps given the file
// size and checksum they would need, so that the parser behind the checksum is reached. A file
// is either refused with the read error and a reason, or read whole: then every name is
// non-empty and holds no line end, every count is at least 1, the lists' sums keep to the
// total, and what was read, saved again on any number of parts, reads back the same. Names
// and counts taken from the input are saved and read back as they were.
//
// Input, read by FuzzedDataProvider: from the end a flag byte (bit 0: the file size and the
// checksum are set to fit the bytes; bit 1: the rest is a list of names to save instead, one
// a line, each with a count of its first byte plus 1; bits 2-3: the kind saved; bits 4-5: the
// parts it is saved on, 1 to 4); the rest are the file's bytes or the names.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/files/atomic_file.h"
#include "engine/count/name_counter.h"
#include "engine/count/partitioned_counter.h"
#include "engine/messages.h"
#include "engine/run_error.h"
#include "engine/tally/tally_checksum.h"
#include "engine/tally/tally_file.h"
#include "engine/tally/tally_merge.h"
#include "engine/tally/tally_writer.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/scratch_files.h"

namespace kerno::fuzz {
namespace {

namespace tf = tally_format;
using Lists = std::vector<std::map<std::string, std::uint64_t>>;

// The lists of a tally file as read and added on two workers; throws RunError as the run would.
Lists Added(const std::string& name, tf::Head& head) {
  TallyFile file(name);
  TallyBuffer buffer;
  head = file.head();
  std::vector<std::unique_ptr<PartitionedCounter>> counters;
  for (std::size_t l = 0; l < head.names.size(); ++l)
    counters.push_back(std::make_unique<PartitionedCounter>(2));
  AddSavedTally(
      file, buffer, 2, nullptr,
      [&](std::size_t list, std::size_t names) { counters[list]->Reserve(names); },
      [&](unsigned w, std::size_t list, std::string_view n, std::uint64_t k) {
        Require(!n.empty() && n.find_first_of("\r\n") == std::string_view::npos,
                "a name read is empty or holds a line end", Visible(n));
        Require(k >= 1, "a count read is 0");
        Require(TallyCountsNames(head.inputs.kind) || k == 1, "a catalogue's name counts more");
        counters[list]->Put(w, n, k);
      },
      [&](unsigned w) {
        for (auto& c : counters) c->Exchange(w);
      });
  Lists lists(head.names.size());
  for (std::size_t l = 0; l < lists.size(); ++l) {
    counters[l]->Finish();
    for (const NameCounter* part : counters[l]->Parts())
      part->ForEach([&](std::string_view n, std::uint64_t k) { lists[l][std::string(n)] += k; });
  }
  return lists;
}

// Saves the lists on `parts` counters each, then reads them back.
Lists SavedAndRead(const tf::Head& head, const Lists& lists, unsigned parts, tf::Head& readHead) {
  std::vector<std::vector<NameCounter>> counters(lists.size());
  std::vector<TallyList> tallyLists;
  for (std::size_t l = 0; l < lists.size(); ++l) {
    counters[l].resize(parts);
    std::size_t i = 0;
    for (const auto& [n, k] : lists[l]) counters[l][i++ % parts].Add(n, k);
    tallyLists.emplace_back();
    for (const NameCounter& c : counters[l]) tallyLists.back().push_back(&c);
  }
  const std::string name = ScratchFolder() + "/again.tally";
  {
    AtomicFile out(name);
    WriteTally(out, head, tallyLists, parts);
    out.Commit();
  }
  return Added(name, readHead);
}

void CheckReadBack(const tf::Head& head, const Lists& lists, unsigned parts) {
  tf::Head again;
  Lists read;
  try {
    read = SavedAndRead(head, lists, parts, again);
  } catch (const RunError& e) {
    Fail("a tally saved again cannot be read", Visible(e.what()));
  }
  Require(read == lists, "a tally saved again reads back other names or counts");
  tf::Head expected = head;
  expected.names.clear();
  for (const auto& list : lists) expected.names.push_back(list.size());
  Require(again == expected, "a tally saved again reads back another head");
}

}  // namespace
}  // namespace kerno::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kerno;
  using namespace kerno::fuzz;
  FuzzedDataProvider input(data, size);
  const std::uint8_t flags = input.ConsumeIntegral<std::uint8_t>();
  std::string bytes = input.ConsumeRemainingBytesAsString();
  const unsigned parts = 1 + ((flags >> 4) & 3);

  if ((flags & 2) != 0) {
    // Names and counts from the input, saved and read back.
    const TallyKind kinds[] = {TallyKind::SingleContent, TallyKind::AllContents,
                               TallyKind::Catalogue, TallyKind::AllContents};
    tf::Head head;
    head.inputs.kind = kinds[(flags >> 2) & 3];
    head.stamps = {"01/May/2024", "", true};
    const bool counted = TallyCountsNames(head.inputs.kind);
    Lists lists(TallyListCount(head.inputs.kind));
    std::size_t at = 0, l = 0;
    while (at < bytes.size()) {
      std::size_t end = bytes.find('\n', at);
      if (end == std::string::npos) end = bytes.size();
      std::string name = bytes.substr(at, end - at);
      at = end + 1;
      name.erase(std::remove(name.begin(), name.end(), '\r'), name.end());
      if (name.empty()) continue;
      auto& list = lists[l++ % lists.size()];
      if (counted) {
        list[name] += 1 + static_cast<unsigned char>(name[0]);
      } else {
        list[name] = 1;
      }
    }
    for (const auto& [n, k] : lists[0]) head.total += k;
    if (head.inputs.kind == TallyKind::SingleContent) head.total += 3;  // lines without a host key
    if (!counted) head.total = 0;
    // Hosts count no more than the total.
    if (lists.size() == 2) {
      std::uint64_t hosts = 0;
      for (const auto& [n, k] : lists[1]) hosts += k;
      if (hosts > head.total) lists[1].clear();
    }
    CheckReadBack(head, lists, parts);
    return 0;
  }

  if ((flags & 1) != 0 && bytes.size() >= tf::kStartSize + tf::kChecksumSize) {
    const std::uint64_t fileSize = bytes.size();
    std::memcpy(bytes.data() + 16, &fileSize, 8);
    TallyChecksum checksum;
    checksum.Add(std::string_view(bytes).substr(0, bytes.size() - tf::kChecksumSize));
    const std::uint32_t crc = checksum.value();
    std::memcpy(bytes.data() + bytes.size() - tf::kChecksumSize, &crc, 4);
  }
  const std::string name = WriteScratchFile("input.tally", bytes);
  tf::Head head;
  Lists lists;
  try {
    lists = Added(name, head);
  } catch (const RunError& e) {
    const std::string prefix = std::string(kCannotReadTally) + "\n" + name + "\n";
    const std::string message = e.what();
    Require(e.kind() == RunError::Kind::FileError && message.starts_with(prefix) &&
                message.size() > prefix.size(),
            "a refused tally gives no read error with a reason", Visible(message));
    return 0;
  }
  Require(lists.size() == TallyListCount(head.inputs.kind), "a tally read has other lists");
  for (std::size_t l = 0; l < lists.size(); ++l) {
    std::uint64_t sum = 0;
    for (const auto& [n, k] : lists[l]) sum += k;
    Require(!TallyCountsNames(head.inputs.kind) || sum <= head.total,
            "the counts read add up to more than the total");
    Require(lists[l].size() <= head.names[l], "a list read holds more names than its head says");
  }
  CheckReadBack(head, lists, parts);
  return 0;
}
