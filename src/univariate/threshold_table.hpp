#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/float_order_key.hpp"

// Counts the thresholds strictly below a float value with one table lookup instead of a search.
// A float compares with a double threshold t as it compares with the largest float not above
// t, and floats compare as the integers of their order-preserving images; the table, indexed by
// the leading bits of those integers, holds how many thresholds lie in earlier buckets, and only
// values that share a bucket with a threshold compare any key. Built in time proportional to the
// table, so it pays off on long inputs only.
class ThresholdTable {
 public:
  explicit ThresholdTable(const std::vector<double>& thresholds) : first_((1u << kBits) + 1, 0) {
    keys_.reserve(thresholds.size());
    for (const double t : thresholds) {
      float below = static_cast<float>(t);
      if (static_cast<double>(below) > t) below = std::nextafter(below, -INFINITY);
      keys_.push_back(floatOrderKey(below));
    }
    size_t k = 0;
    for (uint32_t bucket = 0; bucket < (1u << kBits); ++bucket) {
      first_[bucket] = static_cast<uint32_t>(k);
      while (k < keys_.size() && (keys_[k] >> kShift) == bucket)
        ++k;
    }
    first_[1u << kBits] = static_cast<uint32_t>(k);
  }

  // For a value that is neither NaN nor infinite; any other float reads only the table and
  // gives a count that means nothing.
  size_t countBelow(float x) const {
    const uint32_t key = floatOrderKey(x);
    const uint32_t bucket = key >> kShift;
    uint32_t found = first_[bucket];
    const uint32_t last = first_[bucket + 1];
    while (found < last && keys_[found] < key)
      ++found;
    return found;
  }

 private:
  static constexpr int kBits = 16;
  static constexpr int kShift = 32 - kBits;

  std::vector<uint32_t> keys_;   // per threshold, ascending
  std::vector<uint32_t> first_;  // per bucket: thresholds in earlier buckets; one extra at the end
};
