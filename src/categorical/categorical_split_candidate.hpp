#pragma once

#include <cstddef>
#include <vector>

#include "tree/gain_order.hpp"

// A node of a categorical chain: its samples, the indicators it may still split
// on and, once searched, the best split. A value type: copies are deep.
struct CategoricalSplitCandidate {
  size_t depth = 0;
  size_t nodeId = 0;
  std::vector<size_t> samples;
  std::vector<size_t> features;
  size_t count = 0;
  double weight = 0.0;
  double impurity = 0.0;
  double gain = 0.0;
  size_t splitFeature = 0;
  std::vector<size_t> inSamples;
  std::vector<size_t> outSamples;
  bool terminal = false;

  friend bool operator<(const CategoricalSplitCandidate& a, const CategoricalSplitCandidate& b) {
    return gainLess(a.gain, b.gain);
  }
};
