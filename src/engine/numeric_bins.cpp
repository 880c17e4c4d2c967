#include "engine/numeric_bins.hpp"

#include <cmath>
#include <limits>

namespace engine {

namespace {

constexpr float kLargest = std::numeric_limits<float>::max();

// NaN fails the comparison, so it is caught with the infinities.
uint32_t orMissing(float value, uint32_t bin, uint32_t missing) {
  return std::fabs(value) <= kLargest ? bin : missing;
}

}  // namespace

float leastFloatAbove(double value) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  if (value >= static_cast<double>(kLargest)) return kInf;
  // Below the float range every finite float lies above.
  if (value < -static_cast<double>(kLargest)) return -kLargest;
  // The nearest float is within half a step: either above value already or one step below it.
  const float nearest = static_cast<float>(value);
  return static_cast<double>(nearest) > value ? nearest : std::nextafter(nearest, kInf);
}

NumericBins::NumericBins(const std::vector<double>& cuts)
    : above_(cuts.size()), missing_(static_cast<uint32_t>(cuts.size() + 1)) {
  for (size_t j = 0; j < cuts.size(); ++j)
    above_[j] = leastFloatAbove(cuts[j]);
  if (above_.size() > kTableFrom) buckets_ = CutBuckets(above_);
}

void NumericBins::binsOf(const float* values, uint32_t* bins, size_t count) const {
  if (buckets_.usable()) {
    buckets_.binsOf(values, bins, count, missing_);
  } else if (above_.size() <= kLinearCuts) {
    countAll(values, bins, countAllWide(above_, missing_, values, bins, count), count);
  } else {
    search(values, bins, searchWide(above_, missing_, values, bins, count), count);
  }
}

void NumericBins::countAll(const float* values, uint32_t* bins, size_t start, size_t count) const {
  for (size_t i = start; i < count; ++i) {
    uint32_t below = 0;
    for (const float threshold : above_)
      below += static_cast<uint32_t>(threshold <= values[i]);
    bins[i] = orMissing(values[i], below, missing_);
  }
}

void NumericBins::search(const float* values, uint32_t* bins, size_t start, size_t count) const {
  const float* first = above_.data();
  const size_t n = above_.size();
  for (size_t i = start; i < count; ++i) {
    const float x = values[i];
    // The answer lies in [base, base + length]; each step halves the length with a conditional
    // move, the same steps for every value.
    size_t base = 0;
    for (size_t length = n; length > 1; length -= length / 2) {
      const size_t half = length / 2;
      base += first[base + half] <= x ? half : 0;
    }
    base += first[base] <= x ? 1 : 0;
    bins[i] = orMissing(x, static_cast<uint32_t>(base), missing_);
  }
}

}  // namespace engine
