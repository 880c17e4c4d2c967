/*
 * Keeps a weighted median current by stepping it between occupied ranks, and brackets where
 * further weight could push it. Insertions leave the median behind until it is moved, and the span
 * starts from wherever it stands. Both moves carry the sums below the median along with it.
 */
#include "splitters/running_median_deviation.hpp"

#include <algorithm>
#include <limits>

#include "splitters/present_bits.hpp"

void RunningMedianDeviation::reset(const std::vector<float>& values) {
  // Only the pointer is kept, so the caller's vector must stay alive and unmoved until the next
  // reset.
  value_ = values.data();
  const size_t sigma = values.size();
  const size_t words = (sigma + 63) / 64;
  if (rankWeight_.size() != sigma) {
    rankWeight_.assign(sigma, 0.0);
    present_.assign(words, 0);
  } else {
    // Only the slots of present ranks hold weight: clearing them in rank order reads no more.
    clearPresent(present_, rankWeight_);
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
    const int below = previousSetBit(present_, median_);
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
    // Strict, so an exact half moves on: weights 1 and 1 give half 1, and the upper rank becomes
    // the median.
    if (weightBelow_ + w > half) break;
    const int above = nextSetBit(present_, median_);
    if (above < 0) break;
    ++operations_;
    weightBelow_ += w;
    weightedBelow_ += w * value_[median_];
    median_ = above;
  }
}

void RunningMedianDeviation::medianSpan(double reach, float& low, float& high) const {
  low = -std::numeric_limits<float>::infinity();
  high = std::numeric_limits<float>::infinity();
  if (median_ < 0) return;
  // Weight added wholly below the median shifts the crossing down by half of reach, wholly above
  // it up by as much. Ten ranks of weight 1 with reach 2 give targets 4 and 6, hence ranks 3 and 6
  // around median 5.
  const double lowTarget = weight_ * 0.5 - reach * 0.5;
  const double highTarget = weight_ * 0.5 + reach * 0.5;
  if (lowTarget > 0.0) {
    int rank = median_;
    double below = weightBelow_;
    while (below >= lowTarget) {
      rank = previousSetBit(present_, rank);
      below -= rankWeight_[rank];
    }
    low = value_[rank];
  }
  if (highTarget < weight_) {
    int rank = median_;
    double through = weightBelow_ + rankWeight_[median_];
    while (through <= highTarget) {
      rank = nextSetBit(present_, rank);
      through += rankWeight_[rank];
    }
    high = value_[rank];
  }
}
