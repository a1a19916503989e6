#include "engine/tally/tally_writer.h"

#include <string>

#include "base/contract.h"
#include "engine/tally/tally_checksum.h"
#include "engine/threads/worker_threads.h"

namespace kerno {

namespace tf = tally_format;

namespace {

// The blocks a part's entries fill.
std::uint64_t BlocksOf(const NameCounter& part) {
  return (part.size() + tf::kBlockEntries - 1) / tf::kBlockEntries;
}

// The blocks of one part of a list, into `out` (emptied first): at most kBlockEntries entries
// each, every entry the name's size, its count when the kind keeps counts, and its bytes.
void EncodePart(const NameCounter& part, bool counted, std::string& out) {
  out.clear();
  std::size_t blockStart = 0;
  std::uint64_t entries = 0;
  const auto closeBlock = [&] {
    const std::uint64_t bytes = out.size() - blockStart - tf::kBlockHeadSize;
    std::memcpy(out.data() + blockStart, &entries, 8);
    std::memcpy(out.data() + blockStart + 8, &bytes, 8);
    entries = 0;
  };
  part.ForEach([&](std::string_view name, std::uint64_t count) {
    if (entries == 0) {
      blockStart = out.size();
      out.append(tf::kBlockHeadSize, '\0');
    }
    tf::PutVarint(out, name.size());
    if (counted) tf::PutVarint(out, count);
    out += name;
    if (++entries == tf::kBlockEntries) closeBlock();
  });
  if (entries != 0) closeBlock();
}

std::size_t VarintSize(std::uint64_t v) {
  std::size_t n = 1;
  for (; v >= 0x80; v >>= 7) ++n;
  return n;
}

// The bytes EncodePart gives a part, counted without being made.
std::uint64_t EncodedSize(const NameCounter& part, bool counted) {
  std::uint64_t size = BlocksOf(part) * tf::kBlockHeadSize;
  part.ForEach([&](std::string_view name, std::uint64_t count) {
    size += VarintSize(name.size()) + (counted ? VarintSize(count) : 0) + name.size();
  });
  return size;
}

}  // namespace

void WriteTally(AtomicFile& out, tf::Head head, const std::vector<TallyList>& lists,
                unsigned threads) {
  KERNO_ASSERT(lists.size() == TallyListCount(head.inputs.kind));
  const bool counted = TallyCountsNames(head.inputs.kind);
  std::vector<const NameCounter*> parts;
  std::vector<std::size_t> listOf;
  head.names.assign(lists.size(), 0);
  for (std::size_t list = 0; list < lists.size(); ++list) {
    for (const NameCounter* part : lists[list]) {
      parts.push_back(part);
      listOf.push_back(list);
      head.names[list] += part->size();
    }
  }
  // The file's size goes first, in its head: the parts' sizes are counted on the threads, and
  // the parts are then made one after another into one buffer and written, so that the
  // tally never lies in memory whole beside the counters.
  std::vector<std::uint64_t> sizes(parts.size());
  std::size_t names = 0;
  for (const NameCounter* part : parts) names += part->size();
  const unsigned used =
      std::max(1u, std::min(UsefulThreads(names, threads), static_cast<unsigned>(parts.size())));
  if (!parts.empty()) {
    OnThreadShares(0, parts.size(), used, [&](unsigned, std::size_t first, std::size_t last) {
      for (std::size_t i = first; i < last; ++i) sizes[i] = EncodedSize(*parts[i], counted);
    });
  }

  std::vector<std::string> listHeads(lists.size());
  std::uint64_t fileSize = tf::HeadSize(head) + tf::kChecksumSize;
  for (std::size_t i = 0; i < parts.size(); ++i) fileSize += sizes[i];
  for (std::size_t list = 0; list < lists.size(); ++list) {
    std::uint64_t blocks = 0;
    for (std::size_t i = 0; i < parts.size(); ++i)
      if (listOf[i] == list) blocks += BlocksOf(*parts[i]);
    tf::PutU64(listHeads[list], blocks);
    fileSize += listHeads[list].size();
  }

  TallyChecksum checksum;
  const auto write = [&](std::string_view bytes) {
    checksum.Add(bytes);
    out.WriteLines(bytes);  // raw bytes: the tally has no lines, and they pass unchanged
  };
  write(tf::EncodeHead(head, fileSize));
  std::string encoded;
  for (std::size_t list = 0; list < lists.size(); ++list) {
    write(listHeads[list]);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (listOf[i] != list) continue;
      EncodePart(*parts[i], counted, encoded);
      KERNO_ASSERT(encoded.size() == sizes[i]);
      write(encoded);
    }
  }
  std::string trailer;
  tf::PutU32(trailer, checksum.value());
  out.WriteLines(trailer);
}

}  // namespace kerno
