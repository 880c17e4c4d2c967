#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/cut_buckets.hpp"

namespace engine {

// Bins of float32 values under ascending float64 cuts: the number of cuts strictly below the
// value, or cuts.size() + 1 for NaN and ±inf. The comparisons run on float32 thresholds that
// give exactly the float64 comparisons, without a branch per value: a count over every cut
// (vectorised across values) for few cuts; for more, a table of buckets of the float order
// (CutBuckets) or, when the cuts crowd into too few floats for it, the count up to 128 cuts and
// beyond that a search whose steps are conditional moves.
class NumericBins {
 public:
  explicit NumericBins(const std::vector<double>& cuts);

  void binsOf(const float* values, uint32_t* bins, size_t count) const;

 private:
  // Up to this many cuts a count over every cut beats a search.
  static constexpr size_t kLinearCuts = 128;
  // Past this many cuts the table beats the count: for 10^7 values it takes about the same
  // time whatever the cuts (43 ms on a busy machine), the count 40 ms at 16 cuts, 86 at 32.
  static constexpr size_t kTableFrom = 16;

  // Bins of values[start, count) one by one; the vector kernels leave their tail to these.
  void countAll(const float* values, uint32_t* bins, size_t start, size_t count) const;
  void search(const float* values, uint32_t* bins, size_t start, size_t count) const;

  // above_[j]: the least float32 greater than cuts[j], so that for a float32 x,
  // cuts[j] < x exactly when above_[j] <= x.
  std::vector<float> above_;
  uint32_t missing_;
  CutBuckets buckets_{std::vector<float>{}};
};

// The least float32 strictly greater than value (+inf when there is none).
float leastFloatAbove(double value);

// Vector kernels where the processor has them (AVX2). Each fills bins of a prefix of the values,
// missing bin included, and returns its length; 0 when the processor lacks AVX2.
size_t countAllWide(const std::vector<float>& above, uint32_t missing, const float* values,
                    uint32_t* bins, size_t count);
size_t searchWide(const std::vector<float>& above, uint32_t missing, const float* values,
                  uint32_t* bins, size_t count);

}  // namespace engine
