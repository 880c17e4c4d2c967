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

static_assert(std::is_trivially_copyable<UnivariateSplitCandidate>::value,
              "candidates are copied by value in and out of the frontier");
static_assert(sizeof(UnivariateSplitCandidate) == 19 * 8, "nineteen 8-byte fields");
