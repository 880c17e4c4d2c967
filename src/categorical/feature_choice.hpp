#pragma once

#include <cstddef>
#include <limits>

// The best indicator of one node search so far: its position in the node's
// feature list, its row, its gain and the sizes of its two sides.
template <typename D>
struct FeatureChoice {
  bool found = false;
  size_t entry = 0;
  size_t feature = 0;
  D gain = -std::numeric_limits<D>::infinity();
  size_t inCount = 0;
  size_t outCount = 0;

  // Strict: the first of equal gains wins, and a NaN gain never does.
  void offer(size_t candidateEntry, size_t candidateFeature, D candidateGain, size_t inSize,
             size_t outSize) {
    if (candidateGain > gain) {
      gain = candidateGain;
      entry = candidateEntry;
      feature = candidateFeature;
      inCount = inSize;
      outCount = outSize;
      found = true;
    }
  }
};

// Impurity decrease within the node, not scaled by the node's share of the
// training weight. Every search path forms it in this one order.
template <typename D>
D splitGain(D parentScore, D inScore, D inWeight, D outScore, D outWeight, D totalWeight) {
  return parentScore - (inScore * inWeight + outScore * outWeight) / totalWeight;
}
