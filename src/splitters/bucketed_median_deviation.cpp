#include "splitters/bucketed_median_deviation.hpp"

int BucketedMedianDeviation::shiftFor(size_t sigma, int bucketBits) {
  int shift = 0;
  while ((sigma >> shift) > (size_t{1} << bucketBits))
    ++shift;
  return shift;
}

void BucketedMedianDeviation::reset(const std::vector<float>& values, int shift) {
  value_ = values.data();
  sigma_ = values.size();
  shift_ = shift;
  const size_t count = sigma_ == 0 ? 0 : ((sigma_ - 1) >> shift) + 1;
  const size_t words = (count + 63) / 64;
  if (buckets_.size() != count) {
    buckets_.assign(count, Sums{});
    present_.assign(words, 0);
  } else {
    // Only the present buckets hold sums: small nodes clear no more than they filled.
    for (size_t word = 0; word < words; ++word) {
      for (uint64_t bits = present_[word]; bits != 0; bits &= bits - 1)
        buckets_[word * 64 + __builtin_ctzll(bits)] = Sums{};
      present_[word] = 0;
    }
  }
  running_ = Running{};
}

BucketedMedianDeviation::Running BucketedMedianDeviation::moveMedian(Running s) const {
  const double half = s.weight * 0.5;
  while (s.weightBelow > half) {
    const int below = previousPresent(s.median);
    if (below < 0) break;
    ++s.operations;
    s.median = below;
    s.weightBelow -= buckets_[below].weight;
    s.weightedBelow -= buckets_[below].weighted;
  }
  for (;;) {
    const Sums& at = buckets_[s.median];
    if (s.weightBelow + at.weight > half) break;
    const int above = nextPresent(s.median);
    if (above < 0) break;
    ++s.operations;
    s.weightBelow += at.weight;
    s.weightedBelow += at.weighted;
    s.median = above;
  }
  return s;
}

int BucketedMedianDeviation::nextPresent(int bucket) const {
  size_t word = static_cast<size_t>(bucket + 1) >> 6;
  if (word >= present_.size()) return -1;
  uint64_t bits = present_[word] & (~uint64_t{0} << ((bucket + 1) & 63));
  while (bits == 0) {
    if (++word == present_.size()) return -1;
    bits = present_[word];
  }
  return static_cast<int>(word * 64 + __builtin_ctzll(bits));
}

int BucketedMedianDeviation::previousPresent(int bucket) const {
  if (bucket <= 0) return -1;
  size_t word = static_cast<size_t>(bucket - 1) >> 6;
  uint64_t bits = present_[word] & (~uint64_t{0} >> (63 - ((bucket - 1) & 63)));
  while (bits == 0) {
    if (word-- == 0) return -1;
    bits = present_[word];
  }
  return static_cast<int>(word * 64 + 63 - __builtin_clzll(bits));
}
