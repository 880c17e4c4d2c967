#pragma once

#include <cstddef>
#include <type_traits>

#include "tree/gain_order.hpp"

// A node of a univariate tree: an inclusive range of sorted positions, its
// statistics and, once searched, its best split. Copied by value everywhere.
struct UnivariateSplitCandidate {
  size_t depth = 0;
  size_t start = 0;
  size_t end = 0;
  size_t count = 0;
  double weight = 0.0;
  double impurity = 0.0;
  double gain = 0.0;
  double threshold = 0.0;
  double upperBound = 0.0;
  size_t leftStart = 0;
  size_t leftEnd = 0;
  size_t rightStart = 0;
  size_t rightEnd = 0;
  size_t leftCount = 0;
  size_t rightCount = 0;
  double leftWeight = 0.0;
  double rightWeight = 0.0;
  double leftImpurity = 0.0;
  double rightImpurity = 0.0;

  friend bool operator<(const UnivariateSplitCandidate& a, const UnivariateSplitCandidate& b) {
    return gainLess(a.gain, b.gain);
  }
};

// What a boundary's split search ranks it by: minus the weighted impurity of its two sides. The
// operand order is part of the result (the walk keeps the lowest boundary among equal proxies).
inline double splitProxy(double leftWeight, double leftImpurity, double rightWeight,
                         double rightImpurity) {
  return (-rightWeight) * rightImpurity - leftImpurity * leftWeight;
}

// The two children of a candidate whose best split has been recorded: each side's range,
// count, weight and impurity, one level deeper; the left one ends at the threshold, the right
// one keeps the parent's upper bound. Their statistics are the splitter's business.
inline UnivariateSplitCandidate leftChildOf(const UnivariateSplitCandidate& c) {
  UnivariateSplitCandidate left;
  left.depth = c.depth + 1;
  left.start = c.leftStart;
  left.end = c.leftEnd;
  left.count = c.leftCount;
  left.weight = c.leftWeight;
  left.impurity = c.leftImpurity;
  left.upperBound = c.threshold;
  return left;
}

inline UnivariateSplitCandidate rightChildOf(const UnivariateSplitCandidate& c) {
  UnivariateSplitCandidate right;
  right.depth = c.depth + 1;
  right.start = c.rightStart;
  right.end = c.rightEnd;
  right.count = c.rightCount;
  right.weight = c.rightWeight;
  right.impurity = c.rightImpurity;
  right.upperBound = c.upperBound;
  return right;
}

static_assert(std::is_trivially_copyable<UnivariateSplitCandidate>::value,
              "candidates are copied by value in and out of the frontier");
static_assert(sizeof(UnivariateSplitCandidate) == 19 * 8, "nineteen 8-byte fields");
