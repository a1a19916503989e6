#pragma once

#include <cstddef>
#include <functional>
#include <string>

// How many worker threads a run takes, for the fronts that size their own work by it (the
// catalogue's names decoded onto standard output).
namespace kerno {

// The number of worker threads a request for `jobs` gets (0: every core the process may use),
// at most 16.
unsigned WorkerCount(unsigned jobs);

// The threads worth starting, at most `threads`, for work on `names` distinct names: a thread
// for fewer than a few thousand costs more than it saves.
unsigned UsefulThreads(std::size_t names, unsigned threads);

// Makes the text of the items [0, count) on `threads` threads, in rounds of at most
// `roundItems` items so that the texts held at once stay bounded: make(first, last, text)
// appends the text of a share to a text of its thread's own, emptied beforehand; put(text)
// takes the round's texts in the items' order, on the calling thread.
void MakeTextOnThreads(std::size_t count, std::size_t roundItems, unsigned threads,
                       const std::function<void(std::size_t, std::size_t, std::string&)>& make,
                       const std::function<void(const std::string&)>& put);

}  // namespace kerno
