#include "splitters/running_median_deviation.hpp"

#include <algorithm>

void RunningMedianDeviation::reset(const std::vector<float>& values) {
  value_ = values.data();
  const size_t sigma = values.size();
  const size_t words = (sigma + 63) / 64;
  if (rankWeight_.size() != sigma) {
    rankWeight_.assign(sigma, 0.0);
    present_.assign(words, 0);
  } else {
    // Only the slots of present ranks hold weight: clearing them in rank order reads no more.
    for (size_t word = 0; word < words; ++word) {
      for (uint64_t bits = present_[word]; bits != 0; bits &= bits - 1)
        rankWeight_[word * 64 + __builtin_ctzll(bits)] = 0.0;
      present_[word] = 0;
    }
  }
  median_ = -1;
  weightBelow_ = weightedBelow_ = weight_ = weighted_ = 0.0;
  operations_ = 0;
}

void RunningMedianDeviation::moveMedian() {
  moveDown();
  moveUp();
}

// The median is the lowest rank at which the cumulative weight exceeds half the total.
void RunningMedianDeviation::moveDown() {
  const double half = weight_ * 0.5;
  while (weightBelow_ > half) {
    const int below = previousPresent(median_);
    if (below < 0) break;
    ++operations_;
    median_ = below;
    const double w = rankWeight_[below];
    weightBelow_ -= w;
    weightedBelow_ -= w * value_[below];
  }
}

void RunningMedianDeviation::moveUp() {
  const double half = weight_ * 0.5;
  for (;;) {
    const double w = rankWeight_[median_];
    if (weightBelow_ + w > half) break;
    const int above = nextPresent(median_);
    if (above < 0) break;
    ++operations_;
    weightBelow_ += w;
    weightedBelow_ += w * value_[median_];
    median_ = above;
  }
}

int RunningMedianDeviation::nextPresent(int rank) const {
  size_t word = static_cast<size_t>(rank + 1) >> 6;
  if (word >= present_.size()) return -1;
  uint64_t bits = present_[word] & (~uint64_t{0} << ((rank + 1) & 63));
  while (bits == 0) {
    if (++word == present_.size()) return -1;
    bits = present_[word];
  }
  return static_cast<int>(word * 64 + __builtin_ctzll(bits));
}

int RunningMedianDeviation::previousPresent(int rank) const {
  if (rank <= 0) return -1;
  size_t word = static_cast<size_t>(rank - 1) >> 6;
  uint64_t bits = present_[word] & (~uint64_t{0} >> (63 - ((rank - 1) & 63)));
  while (bits == 0) {
    if (word-- == 0) return -1;
    bits = present_[word];
  }
  return static_cast<int>(word * 64 + 63 - __builtin_clzll(bits));
}
