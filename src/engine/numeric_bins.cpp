#include "engine/numeric_bins.hpp"

#include <cmath>
#include <limits>

namespace engine {

float leastFloatAbove(double value) {
  constexpr double kLargest = std::numeric_limits<float>::max();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  if (value >= kLargest) return kInf;
  // Below the float range every finite float lies above.
  if (value < -kLargest) return -std::numeric_limits<float>::max();
  // The nearest float is within half a step: either above value already or one step below it.
  const float nearest = static_cast<float>(value);
  return static_cast<double>(nearest) > value ? nearest : std::nextafter(nearest, kInf);
}

NumericBins::NumericBins(const std::vector<double>& cuts)
    : above_(cuts.size()), missing_(static_cast<uint32_t>(cuts.size() + 1)) {
  for (size_t j = 0; j < cuts.size(); ++j)
    above_[j] = leastFloatAbove(cuts[j]);
}

void NumericBins::binsOf(const float* values, uint32_t* bins, size_t count) const {
  if (above_.size() <= kLinearCuts) {
    countAll(values, bins, count);
  } else {
    search(values, bins, count);
  }
  constexpr float kLargest = std::numeric_limits<float>::max();
  const uint32_t missing = missing_;
  // NaN fails the comparison, so it is caught with the infinities.
  for (size_t i = 0; i < count; ++i)
    bins[i] = std::fabs(values[i]) <= kLargest ? bins[i] : missing;
}

void NumericBins::countAll(const float* values, uint32_t* bins, size_t count) const {
  for (size_t i = 0; i < count; ++i)
    bins[i] = 0;
  for (const float threshold : above_) {
    for (size_t i = 0; i < count; ++i)
      bins[i] += static_cast<uint32_t>(threshold <= values[i]);
  }
}

void NumericBins::search(const float* values, uint32_t* bins, size_t count) const {
  const float* first = above_.data();
  const size_t n = above_.size();
  for (size_t i = 0; i < count; ++i) {
    const float x = values[i];
    // The answer lies in [base - first, base - first + length]; each step halves the length
    // with a conditional move, the same number of steps for every value.
    const float* base = first;
    size_t length = n;
    while (length > 1) {
      const size_t half = length / 2;
      base = base[half] <= x ? base + half : base;
      length -= half;
    }
    bins[i] = static_cast<uint32_t>(base - first) + static_cast<uint32_t>(*base <= x);
  }
}

}  // namespace engine
