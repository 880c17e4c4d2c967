#include "wavelet/wavelet_tree_mae.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace {

using RankSums = WNode::RankSums;

// NaN compares false both ways and would break the sort's ordering contract;
// keeping NaNs last leaves every other pair in plain float order.
bool lessNanLast(float a, float b) {
  return a < b || (std::isnan(b) && !std::isnan(a));
}

// Mean absolute deviation around m from the weight and weight*value strictly
// below m, the weight strictly above m and the weight*value at or below m.
double absErrorFromSums(double sumAll, double total, double m, RankSums below, double weightAbove,
                        double wyAtOrBelow) {
  return ((sumAll - wyAtOrBelow) + (below.w * m - below.wy) - m * weightAbove) / total;
}

// One internal node passed on the way down to the weighted median.
struct MedianStep {
  const WNode* node;
  int l;
  int r;
  bool turnedRight;
  int leftCount;       // range elements routed left
  RankSums wholeLeft;  // their sums, on right turns only (they all lie below the median)
};

struct MedianPath {
  MedianStep steps[WNode::kMaxLevels];
  int depth;
  const WNode* leaf;
  int leafL;
  int leafR;
};

// Rank at which the cumulative weight of l..r first exceeds target (rounding may
// leave the walk on the last rank present), or -1 when it is sent into a side
// holding none of the range. Records every node passed, so the sums below and at
// that rank need no second descent.
int descendToWeightedMedian(const WNode* node, int l, int r, double target, MedianPath& path) {
  path.depth = 0;
  while (node != nullptr && l <= r) {
    if (node->isLeaf()) {
      path.leaf = node;
      path.leafL = l;
      path.leafR = r;
      return node->lo;
    }
    MedianStep& step = path.steps[path.depth++];
    step.node = node;
    step.l = l;
    step.r = r;
    const int leftL = node->leftPrefixCount[l];
    const int leftR1 = node->leftPrefixCount[r + 1];
    const double leftWeight = node->leftPrefixW[r + 1] - node->leftPrefixW[l];
    step.leftCount = leftR1 - leftL;
    if (leftWeight > target) {
      step.turnedRight = false;
      node = node->left.get();
      l = leftL;
      r = leftR1 - 1;
    } else {
      step.turnedRight = true;
      // leftPrefixW holds the left child's own prefix sums, so this equals its range sum.
      const double* childWy = node->left->prefixWy.data();
      step.wholeLeft = step.leftCount > 0 ? RankSums{leftWeight, childWy[leftR1] - childWy[leftL]}
                                          : RankSums{0.0, 0.0};
      target -= leftWeight;
      node = node->right.get();
      l -= leftL;
      r -= leftR1;
    }
  }
  return -1;
}

// Completes the sums of a walk that shares the first `levels` steps of the
// median path, adding innermost first in the recursion's operand order.
RankSums foldPath(const MedianPath& path, int levels, RankSums inner) {
  for (int i = levels - 1; i >= 0; --i) {
    const MedianStep& step = path.steps[i];
    if (step.turnedRight) {
      inner.w = step.wholeLeft.w + inner.w;
      inner.wy = step.wholeLeft.wy + inner.wy;
    } else {
      inner.w = inner.w + 0.0;
      inner.wy = inner.wy + 0.0;
    }
  }
  return inner;
}

// Sums over ranks < k for the median rank k >= 1: the walk for k-1 follows the
// median path to its last right turn and there takes the left child whole.
RankSums sumsBelowMedianRank(const MedianPath& path) {
  int last = path.depth - 1;
  while (last >= 0 && !path.steps[last].turnedRight)
    --last;
  if (last < 0) return {0.0, 0.0};
  const RankSums whole = path.steps[last].wholeLeft;
  return foldPath(path, last, RankSums{whole.w + 0.0, whole.wy + 0.0});
}

int countBelowMedianRank(const MedianPath& path) {
  int count = 0;
  for (int i = 0; i < path.depth; ++i) {
    if (path.steps[i].turnedRight) count += path.steps[i].leftCount;
  }
  return count;
}

// Sums over ranks <= k: the walk for k stops at the first node whose band ends at k.
RankSums sumsUpToMedianRank(const MedianPath& path, int k) {
  for (int i = 0; i < path.depth; ++i) {
    const MedianStep& step = path.steps[i];
    if (step.node->hi == k) return foldPath(path, i, step.node->rangeSums(step.l, step.r));
  }
  return foldPath(path, path.depth, path.leaf->rangeSums(path.leafL, path.leafR));
}

}  // namespace

WaveletTreeMAE::WaveletTreeMAE(const arma::Row<float>& values, const arma::Row<float>& weights) {
  checkSize(values.n_elem);
  if (weights.n_elem != values.n_elem) {
    throw std::invalid_argument("WaveletTreeMAE: weights length must match arr length");
  }
  n = static_cast<int>(values.n_elem);
  arr = values;
  y.assign(values.begin(), values.end());
  w.assign(weights.begin(), weights.end());
  collectDistinctValues();
  buildPrefixSums();
  buildTree();
}

void WaveletTreeMAE::checkSize(size_t length) {
  if (length > static_cast<size_t>(std::numeric_limits<int>::max())) {
    throw std::invalid_argument("WaveletTreeMAE: at most 2147483647 elements are supported");
  }
}

void WaveletTreeMAE::collectDistinctValues() {
  uniqueValues.assign(arr.begin(), arr.end());
  std::sort(uniqueValues.begin(), uniqueValues.end(), lessNanLast);
  uniqueValues.erase(std::unique(uniqueValues.begin(), uniqueValues.end()), uniqueValues.end());
  sigma = static_cast<int>(uniqueValues.size());
}

void WaveletTreeMAE::buildPrefixSums() {
  prefixW.assign(n + 1, 0.0);
  prefixWy.assign(n + 1, 0.0);
  for (int i = 0; i < n; ++i) {
    prefixW[i + 1] = prefixW[i] + w[i];
    prefixWy[i + 1] = w[i] * y[i] + prefixWy[i];
  }
}

void WaveletTreeMAE::buildTree() {
  if (n <= 0 || sigma <= 0) return;
  std::vector<int> ranks(n);
  std::vector<double> weightedValues(n);
  int maxRank = 0;
  const float* values = arr.memptr();
  for (int i = 0; i < n; ++i) {
    ranks[i] = std::min(std::max(get_compressed_rank(values[i]), 0), sigma - 1);
    weightedValues[i] = w[i] * y[i];
    maxRank = std::max(maxRank, ranks[i]);
  }
  auto tree = std::make_unique<WaveletRangeAgg>();
  tree->maxRank = maxRank;
  tree->root = std::make_unique<WNode>(ranks, w, weightedValues, 0, maxRank);
  agg = std::move(tree);
}

int WaveletTreeMAE::get_compressed_rank(float x) const {
  const auto it = std::partition_point(uniqueValues.begin(), uniqueValues.end(),
                                       [x](float v) { return v < x; });
  return static_cast<int>(it - uniqueValues.begin());
}

int WaveletTreeMAE::last_rank_strict_lt(double x) const {
  const auto it = std::partition_point(uniqueValues.begin(), uniqueValues.end(),
                                       [x](float v) { return static_cast<double>(v) < x; });
  return static_cast<int>(it - uniqueValues.begin()) - 1;
}

int WaveletTreeMAE::last_rank_le(double x) const {
  const auto it = std::partition_point(uniqueValues.begin(), uniqueValues.end(),
                                       [x](float v) { return static_cast<double>(v) <= x; });
  return static_cast<int>(it - uniqueValues.begin()) - 1;
}

double WaveletTreeMAE::sumW(int l, int r) const {
  if (!range_ok(l, r)) return 0.0;
  return prefixW[r + 1] - prefixW[l];
}

double WaveletTreeMAE::sum_all(int l, int r) const {
  if (!range_ok(l, r)) return 0.0;
  return prefixWy[r + 1] - prefixWy[l];
}

RankSums WaveletTreeMAE::sumsLE(int l, int r, int k) const {
  if (!agg || !range_ok(l, r) || !agg->root || k < agg->root->lo) return {0.0, 0.0};
  return agg->root->sumsLE(l, r, k);
}

double WaveletTreeMAE::sumWLE(int l, int r, int k) const {
  return sumsLE(l, r, k).w;
}

double WaveletTreeMAE::sumWyLE(int l, int r, int k) const {
  return sumsLE(l, r, k).wy;
}

int WaveletTreeMAE::weightedMedianRank(int l, int r, double target) const {
  if (!agg || !range_ok(l, r)) return -1;
  MedianPath path;
  return descendToWeightedMedian(agg->root.get(), l, r, target, path);
}

double WaveletTreeMAE::mean_abs_error(int l, int r, double m) const {
  if (!agg || !range_ok(l, r)) return 0.0;
  const double total = sumW(l, r);
  if (total <= 0.0) return 0.0;
  return meanAbsErrorWithTotal(l, r, m, total);
}

double WaveletTreeMAE::meanAbsErrorWithTotal(int l, int r, double m, double total) const {
  const int below = last_rank_strict_lt(m);
  const RankSums sumsBelow = below >= 0 ? sumsLE(l, r, below) : RankSums{0.0, 0.0};
  const int atOrBelow = last_rank_le(m);
  double weightAbove = total;
  double wyAtOrBelow = 0.0;
  if (atOrBelow >= 0) {
    const RankSums sums = sumsLE(l, r, atOrBelow);
    weightAbove = total - sums.w;
    wyAtOrBelow = sums.wy;
  }
  return absErrorFromSums(sum_all(l, r), total, m, sumsBelow, weightAbove, wyAtOrBelow);
}

// Count walk: the rank of the j-th smallest (1-based) element of a valid range.
int WaveletTreeMAE::rankOfKthSmallest(int l, int r, int j) const {
  const WNode* node = agg->root.get();
  while (!node->isLeaf()) {
    const int leftL = node->leftPrefixCount[l];
    const int leftR1 = node->leftPrefixCount[r + 1];
    const int leftCount = leftR1 - leftL;
    if (leftCount >= j) {
      node = node->left.get();
      l = leftL;
      r = leftR1 - 1;
    } else {
      j -= leftCount;
      node = node->right.get();
      l -= leftL;
      r -= leftR1;
    }
  }
  return node->lo;
}

QuantileResult WaveletTreeMAE::quantile(int l, int r, int k) const {
  QuantileResult result;
  if (!agg || !range_ok(l, r) || k < 0 || k >= r - l + 1) return result;
  const int rank = rankOfKthSmallest(l, r, k + 1);
  result.value = uniqueValues[rank];
  result.sumWyAtOrBelow = agg->root->sumWyLE(l, r, rank);
  result.k = k;
  result.count = r - l + 1;
  return result;
}

double WaveletTreeMAE::mae_from_quantile(int l, int r, int k) const {
  const QuantileResult q = quantile(l, r, k);
  if (q.count <= 0) return 0.0;
  return mean_abs_error(l, r, q.value);
}

MedianQuantileStats WaveletTreeMAE::quantileStatsForMedian(int l, int r) const {
  MedianQuantileStats stats;
  if (!agg || !range_ok(l, r) || r - l + 1 <= 0 || sigma <= 0) return stats;
  const double total = sumW(l, r);
  if (total <= 0.0) return stats;
  const double half = total * 0.5;
  MedianPath path;
  const int k = descendToWeightedMedian(agg->root.get(), l, r, half, path);
  if (k < 0 || k >= sigma) return stats;

  const double candidate = uniqueValues[k];
  double median = candidate;
  int lowerRank = -1;  // largest rank present below k, when the weight splits in half
  RankSums belowK{0.0, 0.0};
  if (k > 0) {
    belowK = sumsBelowMedianRank(path);
    const int countBelow = countBelowMedianRank(path);
    stats.lastBelowIndex = countBelow > 0 ? countBelow - 1 : 0;
    // Half the weight below the candidate, up to rounding: the median is the
    // midpoint between the candidate and the next lower value present.
    if (std::fabs(belowK.w - half) <= 1e-12 && countBelow > 0) {
      lowerRank = rankOfKthSmallest(l, r, countBelow);
      median = (candidate + static_cast<double>(uniqueValues[lowerRank])) * 0.5;
    }
  }
  const double sumAll = sum_all(l, r);
  stats.median = median;
  stats.sumWy = sumAll;
  stats.count = r - l + 1;

  if (std::isnan(median)) {
    stats.sumWyBelow = sumWyLE(l, r, last_rank_strict_lt(median));
    stats.meanAbsError = meanAbsErrorWithTotal(l, r, median, total);
    return stats;
  }
  RankSums below = belowK;
  RankSums atOrBelow{0.0, 0.0};
  if (lowerRank < 0) {
    // The median is the candidate value itself: ranks below it end at k-1.
    atOrBelow = sumsUpToMedianRank(path, k);
  } else {
    // A midpoint of two distinct floats lies strictly between them in double,
    // so only the ranks between the two can fall on either side of it.
    const auto first = uniqueValues.begin() + lowerRank + 1;
    const auto last = uniqueValues.begin() + k;
    const int lastBelow = static_cast<int>(
        std::partition_point(first, last,
                             [median](float v) { return static_cast<double>(v) < median; }) -
        uniqueValues.begin() - 1);
    const int lastAtOrBelow = static_cast<int>(
        std::partition_point(first, last,
                             [median](float v) { return static_cast<double>(v) <= median; }) -
        uniqueValues.begin() - 1);
    if (lastBelow != k - 1) below = sumsLE(l, r, lastBelow);
    if (lastAtOrBelow == lastBelow) {
      atOrBelow = below;
    } else {
      atOrBelow = lastAtOrBelow == k - 1 ? belowK : sumsLE(l, r, lastAtOrBelow);
    }
  }
  stats.sumWyBelow = below.wy;
  stats.meanAbsError =
      absErrorFromSums(sumAll, total, median, below, total - atOrBelow.w, atOrBelow.wy);
  return stats;
}
