#pragma once

#include <cstddef>

#include "tree/univariate_split_candidate.hpp"

// What is kept of a leaf of the grown tree: its range of sorted positions, count, weight and
// inclusive upper edge.
struct UnivariateLeaf {
  size_t start = 0;
  size_t end = 0;
  size_t count = 0;
  double weight = 0.0;
  double upperBound = 0.0;

  static UnivariateLeaf of(const UnivariateSplitCandidate& c) {
    return {c.start, c.end, c.count, c.weight, c.upperBound};
  }
  // As a candidate: what the splitter answers a leaf's prediction and stats from.
  UnivariateSplitCandidate candidate() const {
    UnivariateSplitCandidate c;
    c.start = start;
    c.end = end;
    c.count = count;
    c.weight = weight;
    c.upperBound = upperBound;
    return c;
  }
};
