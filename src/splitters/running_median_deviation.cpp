#include "splitters/running_median_deviation.hpp"

#include <algorithm>

void RunningMedianDeviation::reset(const std::vector<float>& values) {
  value_ = values.data();
  const size_t sigma = values.size();
  if (slots_.size() != sigma || ++generation_ == 0) {
    slots_.assign(sigma, {0.0, 0, 0});
    generation_ = 1;
  }
  present_.assign((sigma + 63) / 64, 0);
  median_ = -1;
  weightBelow_ = weightedBelow_ = weight_ = weighted_ = 0.0;
  operations_ = 0;
}

void RunningMedianDeviation::insert(int rank, double weight) {
  ++operations_;
  Slot& s = slot(rank);
  if (s.count++ == 0) present_[rank >> 6] |= uint64_t{1} << (rank & 63);
  s.weight += weight;
  weight_ += weight;
  weighted_ += weight * value_[rank];
  if (median_ < 0) {
    median_ = rank;
  } else if (rank < median_) {
    weightBelow_ += weight;
    weightedBelow_ += weight * value_[rank];
  }
}

void RunningMedianDeviation::remove(int rank, double weight) {
  ++operations_;
  Slot& s = slot(rank);
  s.weight -= weight;
  weight_ -= weight;
  weighted_ -= weight * value_[rank];
  if (rank < median_) {
    weightBelow_ -= weight;
    weightedBelow_ -= weight * value_[rank];
  }
  if (--s.count != 0) return;
  present_[rank >> 6] &= ~(uint64_t{1} << (rank & 63));
  s.weight = 0.0;  // whatever rounding left behind belongs to no element
  if (rank != median_) return;
  // The median's rank emptied: the next rank up inherits the same ranks below.
  const int above = nextPresent(rank);
  if (above >= 0) {
    median_ = above;
    return;
  }
  const int below = previousPresent(rank);
  if (below < 0) {
    median_ = -1;
    weightBelow_ = weightedBelow_ = weight_ = weighted_ = 0.0;
    return;
  }
  median_ = below;
  const double w = slot(below).weight;
  weightBelow_ -= w;
  weightedBelow_ -= w * value_[below];
}

double RunningMedianDeviation::deviation() {
  if (median_ < 0) return 0.0;
  moveDown();
  moveUp();
  const double m = value_[median_];
  const double atMedian = slot(median_).weight;
  const double weightAbove = weight_ - weightBelow_ - atMedian;
  const double weightedAbove = weighted_ - weightedBelow_ - atMedian * m;
  return (m * weightBelow_ - weightedBelow_) + (weightedAbove - m * weightAbove);
}

// The median is the lowest rank at which the cumulative weight exceeds half the total.
void RunningMedianDeviation::moveDown() {
  const double half = weight_ * 0.5;
  while (weightBelow_ > half) {
    const int below = previousPresent(median_);
    if (below < 0) break;
    ++operations_;
    median_ = below;
    const double w = slot(below).weight;
    weightBelow_ -= w;
    weightedBelow_ -= w * value_[below];
  }
}

void RunningMedianDeviation::moveUp() {
  const double half = weight_ * 0.5;
  for (;;) {
    const double w = slot(median_).weight;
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
