#pragma once

#include <cstddef>

// Index of the pairs 0 <= first <= last < n, row after row of first: the
// groups of a first prebin are adjacent, which is how the tables are filled
// and read.
class PackedTriangle {
 public:
  explicit PackedTriangle(int n) : n(n) {}

  size_t size() const { return static_cast<size_t>(n) * (n + 1) / 2; }
  size_t rowStart(int first) const {
    const size_t i = static_cast<size_t>(first);
    return i * n - i * (i - 1) / 2;
  }
  size_t index(int first, int last) const { return rowStart(first) + (last - first); }

 private:
  size_t n;
};
