#pragma once

#include <vector>

#include "engine/grouping/group_cost.hpp"

class WaveletTreeMAE;

// Regression, absolute error: the loss of a group is its weight times the
// weighted mean absolute deviation of its rows around their weighted median.
// The rows of a group are one contiguous range of the column's rows sorted by
// feature value, so the wavelet tree over the targets in that order answers
// every group exactly, in time logarithmic in the number of distinct targets.
class AbsoluteErrorCost final : public GroupCost {
 public:
  // Prebin i covers positions starts[i] .. starts[i+1]-1 of the tree's
  // sequence (k+1 non-decreasing starts). The tree must outlive this object.
  AbsoluteErrorCost(const WaveletTreeMAE& tree, std::vector<int> starts);

  int size() const override { return static_cast<int>(starts.size()) - 1; }
  void lossesFrom(int first, double* losses) const override;
  // A group predicts its median, as float32: a trend on the medians is a trend on the bins'
  // predictions, strict after their rounding too.
  bool trendValuesFrom(int first, double* values) const override;

 private:
  const WaveletTreeMAE* tree;
  std::vector<int> starts;
};
