#include "splitters/bucketed_median_deviation.hpp"

#include "splitters/present_bits.hpp"

int BucketedMedianDeviation::shiftFor(size_t sigma, int bucketBits) {
  int shift = 0;
  while ((sigma >> shift) > (size_t{1} << bucketBits))
    ++shift;
  return shift;
}

void BucketedMedianDeviation::reset(const std::vector<float>& values, int shift) {
  sigma_ = values.size();
  shift_ = shift;
  const size_t count = sigma_ == 0 ? 0 : ((sigma_ - 1) >> shift) + 1;
  extents_.resize(count);
  for (size_t b = 0; b < count; ++b) {
    const double low = values[b << shift];
    extents_[b] = {low, (values[highestRank(b)] - low) * (1.0 + 0x1p-21)};
  }
  buckets_.assign(count, Sums{});
  present_.assign((count + 63) / 64, 0);
  running_ = Running{};
}

void BucketedMedianDeviation::clear() {
  // Only the present buckets hold sums: small nodes clear no more than they filled.
  clearPresent(present_, buckets_);
  running_ = Running{};
}

BucketedMedianDeviation::Running BucketedMedianDeviation::moveMedian(Running s) const {
  const double half = s.weight * 0.5;
  while (s.weightBelow > half) {
    const int below = previousSetBit(present_, s.median);
    if (below < 0) break;
    ++s.operations;
    s.median = below;
    s.weightBelow -= buckets_[below].weight;
    s.weightedBelow -= buckets_[below].weighted;
  }
  for (;;) {
    const Sums& at = buckets_[s.median];
    if (s.weightBelow + at.weight > half) break;
    const int above = nextSetBit(present_, s.median);
    if (above < 0) break;
    ++s.operations;
    s.weightBelow += at.weight;
    s.weightedBelow += at.weighted;
    s.median = above;
  }
  return s;
}
