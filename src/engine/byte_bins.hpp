#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

// Bins of float32 values written as bytes, for columns whose bins all fit one. The key range the
// thresholds span is cut into at most 2^16 aligned buckets; a table indexed by a value's bucket
// gives its bin outright where no threshold shares the bucket, which is most values under a few
// hundred cuts; a bucket that holds thresholds has a table of its own over the next 8 bits of
// the key, and only the rare values that share even that range with thresholds are compared
// with them, by the same `above[j] <= x` on float32 thresholds as NumericBins, so the bins are
// its bins bit for bit. Buckets fitted to the thresholds' range, not the key's top 16 bits: on
// values that crowd where the cuts crowd (cuts are quantiles) the fixed buckets sent half the
// values to the second table. No gathers: the buckets are computed eight at a time and the
// tables read one byte at a time, which beats gathers of 32-bit entries on processors whose
// gathers are slow.
class ByteBins {
 public:
  // Beyond this many cuts a bin, the missing bin and the table's mark no longer fit a byte.
  static constexpr size_t kMaxCuts = 253;

  // cuts: ascending, no NaN, at most kMaxCuts of them.
  explicit ByteBins(const std::vector<double>& cuts);

  // Bins of values[0, count) as NumericBins::binsOf gives them, missing bin (cuts + 1)
  // included.
  void binsOf(const float* values, uint8_t* bins, size_t count) const;

 private:
  // Values are binned in runs of this many, whose positions in shared buckets fit a small list.
  static constexpr size_t kRun = 512;

  void binsOfRun(const float* values, uint8_t* bins, size_t count) const;

  // The bucket of a value: 0 for NaN and the infinities, else 1 + the bucket of its key
  // clamped to [low_, high_]. Keys beyond those ends are compared directly when the end bucket
  // holds thresholds.
  uint32_t bucketOf(float value) const;

  // table_[bucket]: the bin of every value of the bucket, or 255, a mark, when thresholds lie
  // in it.
  std::vector<uint8_t> table_;
  // window_[bucket]: how many thresholds lie in the buckets below it (low byte) and, for a
  // bucket holding thresholds, which 256 entries of sub_ are its sub-buckets' (high byte).
  std::vector<uint16_t> window_;
  // As table_ for the sub-buckets of the buckets holding thresholds.
  std::vector<uint8_t> sub_;
  // NumericBins's thresholds, then +inf.
  std::vector<float> padded_;
  // Key range of the buckets (multiples of 2^shift_ at both ends) and the sub-buckets' width.
  uint32_t low_ = 0;
  uint32_t high_ = 0;
  uint32_t shift_ = 0;
  uint32_t subShift_ = 0;
  uint32_t subMask_ = 0;
};

}  // namespace engine
