#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>

#include "engine/threads/cancel_point.h"

// The sorts of many names, in steps between which a cancelled run stops (ThrowIfCancelled):
// a single std::sort of millions of names would hold a stop for a good part of a second.
namespace kerno {

namespace sort_in_steps_detail {

// Puts the median of *a, *b and *c at *first: the smallest and the largest stay in place.
template <class T, class Less>
void MedianToFirst(T* first, T* a, T* b, T* c, Less& less) {
  if (less(*a, *b)) {
    if (less(*b, *c)) {
      std::iter_swap(first, b);
    } else if (less(*a, *c)) {
      std::iter_swap(first, c);
    } else {
      std::iter_swap(first, a);
    }
  } else if (less(*a, *c)) {
    std::iter_swap(first, a);
  } else if (less(*b, *c)) {
    std::iter_swap(first, c);
  } else {
    std::iter_swap(first, b);
  }
}

// Splits [first, last), of at least three items, around the median of three, as std::sort's
// own partition does: returns a cut inside it such that no item before the cut comes after any
// item from it on. Items equal to the median go to either side, so that equal items halve.
template <class T, class Less>
T* Partition(T* first, T* last, Less& less) {
  MedianToFirst(first, first + 1, first + (last - first) / 2, last - 1, less);
  // The smallest and the largest of the three stop the two scans.
  T* low = first + 1;
  T* high = last;
  for (;;) {
    while (less(*low, *first)) ++low;
    --high;
    while (less(*first, *high)) --high;
    if (!(low < high)) return low;
    std::iter_swap(low, high);
    ++low;
  }
}

}  // namespace sort_in_steps_detail

// Sorts [first, last) by `less` as std::sort does. A range of more than kCancelStride items is
// cut by partitions into pieces of at most that many, the run asked before each cut, and
// std::sort sorts the pieces; a range that the cuts fail to shrink (after twice as many as its
// size has bits) is left to std::sort whole.
template <class T, class Less>
void SortInSteps(T* first, T* last, Less less) {
  int cuts = 2 * std::bit_width(static_cast<std::size_t>(last - first));
  while (static_cast<std::size_t>(last - first) > kCancelStride && cuts-- > 0) {
    ThrowIfCancelled();
    T* const cut = sort_in_steps_detail::Partition(first, last, less);
    // The smaller side by a call and the larger by the loop, so that the calls nest few deep.
    if (cut - first < last - cut) {
      SortInSteps(first, cut, less);
      first = cut;
    } else {
      SortInSteps(cut, last, less);
      last = cut;
    }
  }
  std::sort(first, last, less);
}

// Sorts [first, last) by `less` as std::stable_sort does: pieces of kCancelStride items are
// sorted, then merged in pairs, the run asked before each step.
template <class T, class Less>
void StableSortInSteps(T* first, T* last, Less less) {
  const auto size = static_cast<std::size_t>(last - first);
  for (std::size_t at = 0; at < size; at += kCancelStride) {
    ThrowIfCancelled();
    std::stable_sort(first + at, first + std::min(size, at + kCancelStride), less);
  }
  for (std::size_t width = kCancelStride; width < size; width *= 2) {
    for (std::size_t at = 0; at + width < size; at += 2 * width) {
      ThrowIfCancelled();
      std::inplace_merge(first + at, first + at + width, first + std::min(size, at + 2 * width),
                         less);
    }
  }
}

}  // namespace kerno
