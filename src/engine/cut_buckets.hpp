#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

// Bins of float32 values under many cuts, found through a table instead of a search: a
// value's order key picks a bucket of the key range the cuts span, the bucket says how many
// cuts lie below it, and the few cuts that may share the bucket with the value are compared
// directly. The comparisons are the same `above[j] <= x` on float32 thresholds as the other
// kernels', so the bins are theirs bit for bit.
class CutBuckets {
 public:
  // above: NumericBins's thresholds (non-decreasing, no NaN). The table is left empty when a
  // bucket holds more than kMaxWidth cuts (cuts packed into a few floats).
  explicit CutBuckets(const std::vector<float>& above);

  bool usable() const { return !start_.empty(); }

  // Bins of values[0, count), missing included, as NumericBins::binsOf.
  void binsOf(const float* values, uint32_t* bins, size_t count, uint32_t missing) const;

  // How many thresholds a value is compared with, besides the table read.
  uint32_t width() const { return width_; }

 private:
  static constexpr uint32_t kMaxWidth = 8;

  void binsOfOneByOne(const float* values, uint32_t* bins, size_t start, size_t count,
                      uint32_t missing) const;

  // start_[b]: the number of thresholds whose key lies in a bucket below b, with kShared set
  // when bucket b holds thresholds itself.
  std::vector<uint32_t> start_;
  // The thresholds followed by width_ copies of +inf, so that every bucket reads width_ of
  // them; those of later buckets lie above every value of the bucket, +inf above every
  // finite value.
  std::vector<float> padded_;
  // floatOrderKey range of the table: the thresholds' with a bucket of margin either side.
  uint32_t low_ = 0;
  uint32_t high_ = 0;
  uint32_t shift_ = 0;
  uint32_t width_ = 0;
};

}  // namespace engine
