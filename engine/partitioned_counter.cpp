#include "partitioned_counter.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "worker_threads.h"

namespace kerno {

PartitionedCounter::PartitionedCounter(unsigned workers)
    : parts_(workers == 0 ? 1 : workers), handOverBytes_(HandOverBytes(parts_)) {
  for (std::size_t i = 0; i < parts_; ++i) {
    workers_.push_back(std::make_unique<Worker>());
    workers_.back()->outgoing.resize(parts_);
    mailboxes_.push_back(std::make_unique<Mailbox>());
  }
}

PartitionedCounter::~PartitionedCounter() = default;

void PartitionedCounter::Append(std::vector<char>& buffer, std::string_view name,
                                std::uint64_t hash) {
  const auto size = static_cast<std::uint64_t>(name.size());
  const std::size_t at = buffer.size();
  buffer.resize(at + 16 + name.size());
  char* p = buffer.data() + at;
  std::memcpy(p, &hash, 8);
  std::memcpy(p + 8, &size, 8);
  std::memcpy(p + 16, name.data(), name.size());
}

void PartitionedCounter::Exchange(unsigned worker) {
  Worker& w = *workers_[worker];
  w.queue.Flush();
  Deliver(w);
  CountHanded(worker);
}

void PartitionedCounter::Deliver(Worker& w) {
  w.outgoingBytes = 0;
  for (std::size_t part = 0; part < parts_; ++part) {
    std::vector<char>& out = w.outgoing[part].bytes;
    if (out.empty()) continue;
    Mailbox& box = *mailboxes_[part];
    std::lock_guard<std::mutex> hold(box.lock);
    // A part whose worker has not yet come for its names gets them added to the buffer it
    // has waiting, when that has room for them, and no buffer more: a worker that falls
    // behind (on a machine with fewer cores than workers) has far fewer buffers waiting for
    // it. A buffer is never grown for this, since every buffer goes round all the workers.
    if (!box.full.empty() && box.full.back().capacity() >= box.full.back().size() + out.size()) {
      box.full.back().insert(box.full.back().end(), out.begin(), out.end());
      out.clear();
      continue;
    }
    box.full.push_back(std::move(out));
    out = std::vector<char>();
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
  for (const std::vector<char>& buffer : w.taken) {
    for (const char* p = buffer.data(); p < buffer.data() + buffer.size();) {
      std::uint64_t hash, size;
      std::memcpy(&hash, p, 8);
      std::memcpy(&size, p + 8, 8);
      w.queue.Add(w.part, std::string_view(p + 16, static_cast<std::size_t>(size)), hash, 1);
      p += 16 + size;
    }
  }
  // The queued names view the buffers: they are added before the buffers go back.
  w.queue.Flush();
  for (std::vector<char>& buffer : w.taken) buffer.clear();
  std::lock_guard<std::mutex> hold(box.lock);
  for (std::vector<char>& buffer : w.taken) box.spare.push_back(std::move(buffer));
  w.taken.clear();
}

void PartitionedCounter::Finish() {
  for (auto& w : workers_) {
    w->queue.Flush();
    Deliver(*w);
  }
  std::atomic<bool> stop{false};
  RunOnThreads(static_cast<unsigned>(parts_), stop, [&](unsigned part) {
    CountHanded(part);
    // The buffers are no longer needed.
    Mailbox& box = *mailboxes_[part];
    std::lock_guard<std::mutex> hold(box.lock);
    box.spare = {};
  });
  for (auto& w : workers_) w->outgoing = {};
}

std::vector<const NameCounter*> PartitionedCounter::Parts() const {
  std::vector<const NameCounter*> parts;
  for (const auto& w : workers_) parts.push_back(&w->part);
  return parts;
}

}  // namespace kerno
