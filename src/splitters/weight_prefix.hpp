#pragma once

#include <cstddef>

// The weight of the positions before k, for k = 0..n. When every weight is 1 that is k itself:
// then no array of n + 1 sums is written or read. The sums such an array would hold are the
// exact integers k either way (below 2^53), so both forms give the same bits.
template <typename R>
struct WeightPrefix {
  const R* sums = nullptr;  // nullptr: every weight is 1
  R operator[](size_t k) const { return sums == nullptr ? static_cast<R>(k) : sums[k]; }
};
