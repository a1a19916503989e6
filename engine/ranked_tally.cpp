#include "ranked_tally.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <queue>
#include <string>

#include "report_lines.h"

namespace kerno {

namespace {

std::size_t RowsShown(RowLimit limit) {
  switch (limit) {
    case RowLimit::Top10:
      return 10;
    case RowLimit::Top50:
      return 50;
    case RowLimit::All:
      break;
  }
  return std::numeric_limits<std::size_t>::max();
}

// A name with its count and its collation key.
struct Keyed {
  std::string_view key;
  std::string_view name;
  std::uint64_t count;
};

bool KeyLess(std::string_view a, std::string_view b) {
  const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  return c != 0 ? c < 0 : a.size() < b.size();
}

// The collation keys of many names, kept in large blocks that never move, so that a key's
// view stays valid while more keys are added.
class KeyStore {
 public:
  explicit KeyStore(const NameCollator& collator) : collator_(collator) {}

  std::string_view Add(std::string_view name) {
    scratch_.clear();
    collator_.AppendSortKey(name, scratch_);
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < scratch_.size()) {
      blocks_.emplace_back();
      blocks_.back().reserve(std::max(kBlock, scratch_.size()));
    }
    std::string& block = blocks_.back();
    const std::size_t at = block.size();
    block.append(scratch_);
    return {block.data() + at, scratch_.size()};
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;
  const NameCollator& collator_;
  std::vector<std::string> blocks_;
  std::string scratch_;
};

// Every name of the counter with its key, ascending by key.
std::vector<Keyed> SortedByKey(const NameCounter& names, KeyStore& keys) {
  std::vector<Keyed> all;
  all.reserve(names.size());
  names.ForEach([&](std::string_view name, std::uint64_t count) {
    all.push_back(Keyed{keys.Add(name), name, count});
  });
  std::sort(all.begin(), all.end(),
            [](const Keyed& a, const Keyed& b) { return KeyLess(a.key, b.key); });
  return all;
}

// The shown order: descending count, among equal counts descending key.
bool ShownBefore(const Keyed& a, const Keyed& b) {
  if (a.count != b.count) return a.count > b.count;
  return KeyLess(b.key, a.key);
}

std::vector<TallyEntry> Entries(const std::vector<Keyed>& keyed) {
  std::vector<TallyEntry> entries;
  entries.reserve(keyed.size());
  for (const Keyed& k : keyed) entries.push_back(TallyEntry{k.name, k.count});
  return entries;
}

std::vector<TallyEntry> FullTally(const NameCounter& names, const NameCollator& collator) {
  KeyStore keys(collator);
  std::vector<Keyed> all = SortedByKey(names, keys);
  // Descending key, then a stable sort by count keeps that order among equal counts.
  std::reverse(all.begin(), all.end());
  std::stable_sort(all.begin(), all.end(),
                   [](const Keyed& a, const Keyed& b) { return a.count > b.count; });
  return Entries(all);
}

// The count of the rows-th entry in descending count order: every name counted more often
// is shown, and the rest of the rows go to the names counted exactly that often.
std::uint64_t LowestShownCount(const NameCounter& names, std::size_t rows) {
  std::priority_queue<std::uint64_t, std::vector<std::uint64_t>, std::greater<>> highest;
  names.ForEach([&](std::string_view, std::uint64_t count) {
    if (highest.size() < rows) {
      highest.push(count);
    } else if (count > highest.top()) {
      highest.pop();
      highest.push(count);
    }
  });
  return highest.top();
}

// The first rows entries of the shown order, collating only the names that could be among
// them: those above the lowest shown count, and those at it, of which only the ones with
// the greatest keys are kept.
std::vector<TallyEntry> TopTally(const NameCounter& names, const NameCollator& collator,
                                 std::size_t rows) {
  const std::uint64_t lowest = LowestShownCount(names, rows);
  KeyStore keys(collator);
  std::vector<Keyed> shown;
  shown.reserve(rows);
  names.ForEach([&](std::string_view name, std::uint64_t count) {
    if (count > lowest) shown.push_back(Keyed{keys.Add(name), name, count});
  });
  const std::size_t atLowest = rows - shown.size();

  // A heap of the greatest keys seen so far among the names at the lowest count, the least
  // of them on top. Keys that lose are made in a scratch buffer and forgotten.
  struct Held {
    std::string key;
    std::string_view name;
  };
  const auto greater = [](const Held& a, const Held& b) { return KeyLess(b.key, a.key); };
  std::vector<Held> held;
  held.reserve(atLowest);
  std::string scratch;
  names.ForEach([&](std::string_view name, std::uint64_t count) {
    if (count != lowest) return;
    scratch.clear();
    collator.AppendSortKey(name, scratch);
    if (held.size() < atLowest) {
      held.push_back(Held{scratch, name});
      std::push_heap(held.begin(), held.end(), greater);
    } else if (KeyLess(held.front().key, scratch)) {
      std::pop_heap(held.begin(), held.end(), greater);
      held.back().key.swap(scratch);
      held.back().name = name;
      std::push_heap(held.begin(), held.end(), greater);
    }
  });
  for (const Held& h : held) shown.push_back(Keyed{h.key, h.name, lowest});
  std::sort(shown.begin(), shown.end(), ShownBefore);
  return Entries(shown);
}

}  // namespace

std::vector<TallyEntry> BuildTally(const NameCounter& names, const NameCollator& collator,
                                   RowLimit limit) {
  const std::size_t rows = RowsShown(limit);
  if (names.size() <= rows) return FullTally(names, collator);
  return TopTally(names, collator, rows);
}

void WalkTally(const std::vector<TallyEntry>& entries, std::string_view fragment,
               std::string_view tail,
               const std::function<void(std::uint64_t rank, const std::string& shown)>& writeRow) {
  std::uint64_t rank = 0;
  for (const TallyEntry& entry : entries)
    writeRow(++rank, report_lines::ShownEntry(entry.count, fragment, entry.name, tail));
}

std::vector<std::string_view> ListOrder(const NameCounter& names, const NameCollator& collator) {
  KeyStore keys(collator);
  const std::vector<Keyed> sorted = SortedByKey(names, keys);
  std::vector<std::string_view> order;
  order.reserve(sorted.size());
  for (const Keyed& k : sorted) order.push_back(k.name);
  return order;
}

}  // namespace kerno
