#include "engine/count/partitioned_counter.h"

#include <atomic>
#include <utility>

#include "engine/threads/worker_threads.h"

namespace kerno {

PartitionedCounter::PartitionedCounter(unsigned workers)
    : parts_(workers == 0 ? 1 : workers),
      handOverBytes_(HandOverBytes(parts_)),
      localNames_(LocalNames(parts_)) {
  for (std::size_t i = 0; i < parts_; ++i) {
    workers_.push_back(std::make_unique<Worker>());
    workers_.back()->outgoing.resize(parts_);
    mailboxes_.push_back(std::make_unique<Mailbox>());
  }
}

PartitionedCounter::~PartitionedCounter() = default;

void PartitionedCounter::Exchange(unsigned worker) {
  Worker& w = *workers_[worker];
  w.queue.Flush();
  Deliver(w);
  CountHanded(worker);
}

void PartitionedCounter::Deliver(Worker& w) {
  w.outgoingBytes = 0;
  for (std::size_t part = 0; part < parts_; ++part) {
    HandOverBuffer& out = w.outgoing[part].bytes;
    if (out.empty()) continue;
    Mailbox& box = *mailboxes_[part];
    std::lock_guard<std::mutex> hold(box.lock);
    // A part whose worker has not yet come for its names gets them added to the buffer it
    // has waiting, when that has room for them, and no buffer more: a worker that falls
    // behind (on a machine with fewer cores than workers) has far fewer buffers waiting for
    // it. A buffer is never grown for this, since every buffer goes round all the workers.
    if (!box.full.empty() && box.full.back().capacity() >= box.full.back().size() + out.size()) {
      box.full.back().Append(out);
      out.clear();
      continue;
    }
    box.full.push_back(std::move(out));
    out = HandOverBuffer();
    if (!box.spare.empty()) {
      out = std::move(box.spare.back());
      box.spare.pop_back();
    }
  }
}

void PartitionedCounter::CountHanded(unsigned worker) {
  Worker& w = *workers_[worker];
  Mailbox& box = *mailboxes_[worker];
  {
    std::lock_guard<std::mutex> hold(box.lock);
    if (box.full.empty()) return;
    std::swap(w.taken, box.full);
  }
  for (const HandOverBuffer& buffer : w.taken)
    buffer.ForEach([&](std::string_view name, std::uint64_t hash, std::uint64_t count) {
      w.queue.Add(name, hash, count);
    });
  // The queued names view the buffers: they are added before the buffers go back. One that a
  // long name made large goes back empty, its room given up.
  w.queue.Flush();
  for (HandOverBuffer& buffer : w.taken) {
    buffer.clear();
    if (buffer.capacity() > kLargestKept * handOverBytes_) buffer = HandOverBuffer();
  }
  std::lock_guard<std::mutex> hold(box.lock);
  for (HandOverBuffer& buffer : w.taken) box.spare.push_back(std::move(buffer));
  w.taken.clear();
}

void PartitionedCounter::Finish() {
  std::atomic<bool> stop{false};
  RunOnThreads(
      static_cast<unsigned>(parts_), stop,
      [&](unsigned worker) {
        Worker& w = *workers_[worker];
        w.queue.Flush();
        w.local.ForEach([&](std::string_view name, std::uint64_t count) {
          const std::uint64_t hash = NameCounter::Hash(name);
          w.outgoing[PartOf(hash)].bytes.Append(name, hash, count);
        });
        w.local = NameCounter();  // its names are copied into the buffers
        Deliver(w);
      },
      Unstarted::RunOnCaller);
  RunOnThreads(
      static_cast<unsigned>(parts_), stop,
      [&](unsigned part) {
        CountHanded(part);
        // The buffers are no longer needed.
        Mailbox& box = *mailboxes_[part];
        std::lock_guard<std::mutex> hold(box.lock);
        box.spare = std::vector<HandOverBuffer>();
      },
      Unstarted::RunOnCaller);
  for (auto& w : workers_) w->outgoing = std::vector<Outgoing>();
}

void PartitionedCounter::Reserve(std::size_t names) {
  // The hash spreads the names evenly; a part gets a little more than its share.
  const std::size_t share = names / parts_ + names / parts_ / 16;
  for (auto& w : workers_) w->part.Reserve(share);
}

std::vector<const NameCounter*> PartitionedCounter::Parts() const {
  std::vector<const NameCounter*> parts;
  for (const auto& w : workers_) parts.push_back(&w->part);
  return parts;
}

}  // namespace kerno
