// The snapshot's sort algorithm, independent of what is sorted: runs of four by
// exchange, then a bottom-up merge of runs doubling in width. Kept in one place
// so that sorting items by comparison and by precomputed keys give one order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>

// Sorts elements[0, n) with compare(a, b) (negative, 0 or positive) using scratch
// (room for n elements). Returns the array that holds the sorted data: elements
// or scratch.
template <typename T, typename Compare>
T* QORRunMergeSort(T* elements, T* scratch, std::size_t n, Compare compare) {
  constexpr std::size_t kRun = 4;
  for (std::size_t s = 0; s < n; s += kRun) {
    const std::size_t e = std::min(s + kRun, n);
    for (std::size_t i = s; i + 1 < e; ++i) {
      for (std::size_t j = i + 1; j < e; ++j) {
        if (compare(elements[i], elements[j]) > 0) std::swap(elements[i], elements[j]);
      }
    }
  }

  T* from = elements;
  T* to = scratch;
  for (std::size_t w = kRun; n > w; w *= 2) {
    for (std::size_t s = 0; s < n; s += 2 * w) {
      const std::size_t m = std::min(s + w, n);
      const std::size_t h = std::min(m + w, n);
      std::size_t left = s;
      std::size_t right = m;
      std::size_t out = s;
      while (left < m && right < h) {
        const auto order = compare(from[left], from[right]);
        if (order < 0) {
          to[out++] = from[left++];
        } else if (order > 0) {
          to[out++] = from[right++];
        } else {
          to[out++] = from[left++];
          to[out++] = from[right++];
        }
      }
      out = std::copy(from + left, from + m, to + out) - to;
      std::copy(from + right, from + h, to + out);
    }
    std::swap(from, to);
  }
  return from;
}
