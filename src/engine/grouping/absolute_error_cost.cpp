/*
 * Prices each group of consecutive prebins that starts at a given one by querying the wavelet tree
 * over the matching rows, after the constructor has checked the row positions once for both
 * methods.
 */
#include "engine/grouping/absolute_error_cost.hpp"

#include <limits>
#include <stdexcept>
#include <utility>

#include "wavelet/wavelet_tree_mae.hpp"

AbsoluteErrorCost::AbsoluteErrorCost(const WaveletTreeMAE& wavelet, std::vector<int> prebinStarts)
    : tree(&wavelet), starts(std::move(prebinStarts)) {
  // The last start may equal getN(), being an exclusive end.
  if (starts.empty() || starts.front() < 0 || starts.back() > tree->getN()) {
    throw std::invalid_argument("AbsoluteErrorCost: prebin starts must lie within the tree");
  }
  for (size_t i = 1; i < starts.size(); ++i) {
    if (starts[i] < starts[i - 1]) {
      throw std::invalid_argument("AbsoluteErrorCost: prebin starts must not decrease");
    }
  }
}

void AbsoluteErrorCost::lossesFrom(int first, double* losses) const {
  const int l = starts[first];
  for (int j = first; j < size(); ++j) {
    // Both ends are inclusive: starts {0, 3, 5} put prebins 0 and 1 on rows 0 to 4, and equal
    // starts give r = l - 1.
    const int r = starts[j + 1] - 1;
    // An empty range or a weightless group answers an all-zero record: no loss.
    const MedianQuantileStats stats = tree->quantileStatsForMedian(l, r);
    losses[j - first] = stats.meanAbsError * tree->sumW(l, r);
  }
}

bool AbsoluteErrorCost::trendValuesFrom(int first, double* values) const {
  const int l = starts[first];
  for (int j = first; j < size(); ++j) {
    const int r = starts[j + 1] - 1;
    // The range is tested before its weight is asked for; NaN marks a group without a median.
    values[j - first] = r >= l && tree->sumW(l, r) > 0
                            ? static_cast<double>(static_cast<float>(
                                  tree->quantileStatsForMedian(l, r).median))
                            : std::numeric_limits<double>::quiet_NaN();
  }
  return true;
}
