#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

// Bins of float32 values under ascending float64 cuts: the number of cuts strictly below the
// value, or cuts.size() + 1 for NaN and ±inf. The comparisons run on float32 thresholds that
// give exactly the float64 comparisons, without a branch per value.
class NumericBins {
 public:
  explicit NumericBins(const std::vector<double>& cuts);

  void binsOf(const float* values, uint32_t* bins, size_t count) const;

 private:
  // Below this many cuts a count over every cut, vectorised across values, beats a search.
  static constexpr size_t kLinearCuts = 24;

  void countAll(const float* values, uint32_t* bins, size_t count) const;
  void search(const float* values, uint32_t* bins, size_t count) const;

  // above_[j]: the least float32 greater than cuts[j], so that for a float32 x,
  // cuts[j] < x exactly when above_[j] <= x.
  std::vector<float> above_;
  uint32_t missing_;
};

// The least float32 strictly greater than value (+inf when there is none).
float leastFloatAbove(double value);

}  // namespace engine
