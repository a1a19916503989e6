#include "engine/tally/tally_writer.h"

#include <string>

#include "base/contract.h"
#include "engine/tally/tally_checksum.h"
#include "engine/threads/worker_threads.h"

namespace kerno {

namespace tf = tally_format;

namespace {

// The blocks of one part of a list: at most kBlockEntries entries each, every entry the
// name's size, its count when the kind keeps counts, and its bytes.
struct EncodedPart {
  std::string bytes;
  std::uint64_t blocks = 0;
};

EncodedPart EncodePart(const NameCounter& part, bool counted) {
  EncodedPart encoded;
  std::string& out = encoded.bytes;
  std::size_t blockStart = 0;
  std::uint64_t entries = 0;
  const auto closeBlock = [&] {
    const std::uint64_t bytes = out.size() - blockStart - tf::kBlockHeadSize;
    std::memcpy(out.data() + blockStart, &entries, 8);
    std::memcpy(out.data() + blockStart + 8, &bytes, 8);
    ++encoded.blocks;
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
  return encoded;
}

}  // namespace

void WriteTally(AtomicFile& out, tf::Head head, const std::vector<TallyList>& lists,
                unsigned threads) {
  KERNO_ASSERT(lists.size() == TallyListCount(head.inputs.kind));
  const bool counted = TallyCountsNames(head.inputs.kind);
  // Every part of every list is encoded on its own, the parts shared out among the threads.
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
  std::vector<EncodedPart> encoded(parts.size());
  std::size_t names = 0;
  for (const NameCounter* part : parts) names += part->size();
  const unsigned used =
      std::max(1u, std::min(UsefulThreads(names, threads), static_cast<unsigned>(parts.size())));
  if (!parts.empty()) {
    OnThreadShares(0, parts.size(), used, [&](unsigned, std::size_t first, std::size_t last) {
      for (std::size_t i = first; i < last; ++i) encoded[i] = EncodePart(*parts[i], counted);
    });
  }

  std::vector<std::string> listHeads(lists.size());
  std::uint64_t fileSize = tf::HeadSize(head) + tf::kChecksumSize;
  for (std::size_t i = 0; i < parts.size(); ++i) fileSize += encoded[i].bytes.size();
  for (std::size_t list = 0; list < lists.size(); ++list) {
    std::uint64_t blocks = 0;
    for (std::size_t i = 0; i < parts.size(); ++i)
      if (listOf[i] == list) blocks += encoded[i].blocks;
    tf::PutU64(listHeads[list], blocks);
    fileSize += listHeads[list].size();
  }

  TallyChecksum checksum;
  const auto write = [&](std::string_view bytes) {
    checksum.Add(bytes);
    out.WriteLines(bytes);  // raw bytes: the tally has no lines, and they pass unchanged
  };
  write(tf::EncodeHead(head, fileSize));
  for (std::size_t list = 0; list < lists.size(); ++list) {
    write(listHeads[list]);
    for (std::size_t i = 0; i < parts.size(); ++i)
      if (listOf[i] == list) write(encoded[i].bytes);
  }
  std::string trailer;
  tf::PutU32(trailer, checksum.value());
  out.WriteLines(trailer);
}

}  // namespace kerno
