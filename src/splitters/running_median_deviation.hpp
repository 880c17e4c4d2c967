#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/kept_or_zero.hpp"

// Total weighted absolute deviation from the weighted median of a multiset of ranked values
// that grows one element at a time, in amortised constant time per element while the median
// moves by few ranks. The sums run in double across many additions, so the answer is
// approximate: it only rules boundaries out, and operations() lets the caller bound the rounding.
class RunningMedianDeviation {
 public:
  // values: the distinct values, ascending, indexed by rank. Forgets every element.
  void reset(const std::vector<float>& values);
  // value is the rank's value, which the caller reads in sequence rather than by rank;
  // weights are not negative.
  void insert(int rank, double weight, double value) {
    ++operations_;
    rankWeight_[rank] += weight;
    present_[rank >> 6] |= uint64_t{1} << (rank & 63);
    weight_ += weight;
    weighted_ += weight * value;
    if (median_ < 0) median_ = rank;
    // Below the median or not is as good as random: adding zero spares a mispredicted branch.
    const bool below = rank < median_;
    weightBelow_ += keptOrZero(below, weight);
    weightedBelow_ += keptOrZero(below, weight * value);
  }
  // A hint that the rank's slot is needed soon.
  void prefetch(int rank) const { __builtin_prefetch(&rankWeight_[rank], 1); }
  // Sum of weight * |value - median| over the elements.
  double deviation() {
    if (median_ < 0) return 0.0;
    const double half = weight_ * 0.5;
    if (weightBelow_ > half || weightBelow_ + rankWeight_[median_] <= half) moveMedian();
    const double m = value_[median_];
    const double atMedian = rankWeight_[median_];
    const double weightAbove = weight_ - weightBelow_ - atMedian;
    const double weightedAbove = weighted_ - weightedBelow_ - atMedian * m;
    return (m * weightBelow_ - weightedBelow_) + (weightedAbove - m * weightAbove);
  }
  // After deviation(): low..high holds every weighted median of the elements with any of total
  // weight up to reach added (BucketedMedianDeviation::medianSpan, on ranks); unbounded when the
  // added weight could outweigh the elements.
  void medianSpan(double reach, float& low, float& high) const;
  // Additions and subtractions on running sums since reset: the bound on rounding grows with it.
  size_t operations() const { return operations_; }

 private:
  const float* value_ = nullptr;
  std::vector<double> rankWeight_;  // per rank; zero for every rank without an element
  std::vector<uint64_t> present_;   // bit k: some element has rank k
  int median_ = -1;                 // rank whose value is the median; -1 when empty
  double weightBelow_ = 0.0;        // of the ranks below the median
  double weightedBelow_ = 0.0;      // weight * value of the ranks below the median
  double weight_ = 0.0;
  double weighted_ = 0.0;
  size_t operations_ = 0;

  void moveMedian();
  void moveUp();
  void moveDown();
};
