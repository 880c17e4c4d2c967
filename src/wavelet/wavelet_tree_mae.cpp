#include "wavelet/wavelet_tree_mae.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/fresh_pages.hpp"
#include "wavelet/median_path.hpp"
#include "wavelet/value_ranks.hpp"
#include "wavelet/wavelet_range_agg.hpp"

namespace {

// NaN compares false both ways and would break the sort's ordering contract;
// keeping NaNs last leaves every other pair in plain float order.
bool lessNanLast(float a, float b) {
  return a < b || (std::isnan(b) && !std::isnan(a));
}

// Band lo..hi of the node a path reaches after `steps` steps.
std::pair<int, int> bandAfter(const MedianPath& path, int maxRank, int steps) {
  int lo = 0;
  int hi = maxRank;
  for (int i = 0; i < steps; ++i) {
    const int mid = (hi - lo) / 2 + lo;
    if (path.turnedRight(i)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return {lo, hi};
}

WaveletCursor leftChildOnPath(const WaveletRangeAgg& tree, const MedianPath& path, int step) {
  const auto [lo, hi] = bandAfter(path, tree.maxRank, step);
  const MedianPath::Routing& routing = path.routing[step];
  WaveletCursor child;
  child.depth = step + 1;
  child.base = tree.nodeStart(lo);
  child.lo = lo;
  child.hi = (hi - lo) / 2 + lo;
  child.l = routing.leftL;
  child.r = routing.leftR1 - 1;
  return child;
}

// Rank at which the cumulative weight of l..r first exceeds target (rounding may
// leave the walk on the last rank present), or -1 when it is sent into a side
// holding none of the range. Records every node passed, so the sums below and at
// that rank need no second descent.
int descendToWeightedMedian(const WaveletRangeAgg& tree, int l, int r, double target,
                            MedianPath& path) {
  const int* nodeStarts = tree.nodeStarts();
  int base = 0;
  int lo = 0;
  int hi = tree.maxRank;
  unsigned rightTurns = 0;
  int depth = 0;
  int rank = -1;
  while (l <= r) {
    if (lo == hi) {
      rank = lo;
      break;
    }
    tree.require(depth, lo, hi);
    const int mid = (hi - lo) / 2 + lo;
    const int rightBase = nodeStarts[mid + 1];
    const RoutingPrefix start = tree.prefixAt(depth, base, l);
    const RoutingPrefix end = tree.prefixAt(depth, base, r + 1);
    const int leftL = start.leftPrefixCount;
    const int leftR1 = end.leftPrefixCount;
    const double leftWeight = end.leftPrefixW - start.leftPrefixW;
    path.routing[depth] = {leftL, leftR1};
    path.leftSums[depth] = leftPartSums(start, end);
    if (leftWeight > target) {
      l = leftL;
      r = leftR1 - 1;
      hi = mid;
    } else {
      rightTurns |= 1u << depth;
      target -= leftWeight;
      l -= leftL;
      r -= leftR1;
      lo = mid + 1;
      base = rightBase;
    }
    ++depth;
  }
  path.rightTurns = rightTurns;
  path.depth = depth;
  return rank;
}

// Sums over ranks <= q for a rank q below the median rank: the walk for q
// follows the median path until q falls into a left child the median left
// behind, continues from there, and shares the path's terms above that node.
RankSums sumsBelowOnPath(const WaveletRangeAgg& tree, const MedianPath& path, int q) {
  int levels = 0;
  int lo = 0;
  int hi = tree.maxRank;
  for (;; ++levels) {
    const int mid = (hi - lo) / 2 + lo;
    if (path.turnedRight(levels)) {
      if (q <= mid) break;
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  const MedianPath::Routing& routing = path.routing[levels];
  RankSums inner{0.0, 0.0};
  if (routing.leftR1 != routing.leftL) {
    inner = q == (hi - lo) / 2 + lo ? path.leftSums[levels]
                                    : tree.sumsLEFrom(leftChildOnPath(tree, path, levels), q);
  }
  return foldPath(path, levels, inner);
}

// Largest rank present below the median rank, for a path that left range
// elements behind: the deepest such left child holds the highest of them.
int rankBelowMedian(const WaveletRangeAgg& tree, const MedianPath& path) {
  return tree.largestRank(leftChildOnPath(tree, path, path.lastRightTurnPastAny()));
}

}  // namespace

WaveletTreeMAE::WaveletTreeMAE(const arma::Row<float>& values, const arma::Row<float>& weights) {
  checkSize(values.n_elem);
  if (weights.n_elem != values.n_elem) {
    throw std::invalid_argument("WaveletTreeMAE: weights length must match arr length");
  }
  n = static_cast<int>(values.n_elem);
  collectDistinctValues(values.memptr());
  buildPrefixSums(values.memptr(), weights.memptr());
  buildTree(values.memptr(), weights.memptr());
}

void WaveletTreeMAE::checkSize(size_t length) {
  if (length > static_cast<size_t>(std::numeric_limits<int>::max())) {
    throw std::invalid_argument("WaveletTreeMAE: at most 2147483647 elements are supported");
  }
}

void WaveletTreeMAE::collectDistinctValues(const float* values) {
  valuesAreRanks = distinctAndRanks(values, n, uniqueValues, ranks, rankStarts);
  if (!valuesAreRanks) {
    uniqueValues.assign(values, values + n);
    std::sort(uniqueValues.begin(), uniqueValues.end(), lessNanLast);
    uniqueValues.erase(std::unique(uniqueValues.begin(), uniqueValues.end()), uniqueValues.end());
    if (n > 0 && !uniqueValues.empty()) ranks = rankAmong(values, n, uniqueValues);
  }
  sigma = static_cast<int>(uniqueValues.size());
}

void WaveletTreeMAE::buildPrefixSums(const float* values, const float* weights) {
  // With every weight 1 the weight prefix is the position itself, exact below 2^53: not stored.
  const bool unitWeights = std::all_of(weights, weights + n, [](float w) { return w == 1.0f; });
  // Appended, not assigned: zeroing them first would cost a pass of its own.
  prefixW.clear();
  prefixWy.clear();
  if (!unitWeights) reserveFresh(prefixW, static_cast<size_t>(n) + 1);
  reserveFresh(prefixWy, static_cast<size_t>(n) + 1);
  double sumW = 0.0;
  double sumWy = 0.0;
  if (!unitWeights) prefixW.push_back(sumW);
  prefixWy.push_back(sumWy);
  for (int i = 0; i < n; ++i) {
    const double w = weights[i];
    sumW = sumW + w;
    sumWy = w * static_cast<double>(values[i]) + sumWy;
    if (!unitWeights) prefixW.push_back(sumW);
    prefixWy.push_back(sumWy);
  }
}

void WaveletTreeMAE::buildTree(const float* values, const float* weights) {
  if (n <= 0 || sigma <= 0) {
    ranks.clear();
    return;
  }
  // Ranks from the radix sort are every rank 0..sigma-1 already.
  int maxRank = valuesAreRanks ? sigma - 1 : 0;
  for (int i = 0; i < n && !valuesAreRanks; ++i) {
    ranks[i] = std::min(std::max(ranks[i], 0), sigma - 1);
    maxRank = std::max(maxRank, ranks[i]);
  }
  // The tree's root prefix sums, weight then weight*value, are these: a sum is the same with
  // its operands swapped.
  agg = std::make_unique<WaveletRangeAgg>(
      ranks.data(), weights, values, n, maxRank, prefixW.empty() ? nullptr : prefixW.data(),
      prefixWy.data(), std::move(rankStarts), valuesAreRanks ? uniqueValues.data() : nullptr);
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
  return weightBefore(r + 1) - weightBefore(l);
}

double WaveletTreeMAE::sum_all(int l, int r) const {
  if (!range_ok(l, r)) return 0.0;
  return prefixWy[r + 1] - prefixWy[l];
}

RankSums WaveletTreeMAE::sumsLE(int l, int r, int k) const {
  if (!agg || !range_ok(l, r)) return {0.0, 0.0};
  return agg->sumsLE(l, r, k);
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

MedianQuantileStats WaveletTreeMAE::quantileStatsForMedian(int l, int r) const {
  MedianQuantileStats stats;
  if (!agg || !range_ok(l, r) || r - l + 1 <= 0 || sigma <= 0) return stats;
  const double total = sumW(l, r);
  if (total <= 0.0) return stats;
  const double half = total * 0.5;
  MedianPath path;
  const int k = descendToWeightedMedian(*agg, l, r, half, path);
  return statsOnPath(l, r, total, k, path);
}

MedianQuantileStats WaveletTreeMAE::statsOnPath(int l, int r, double total, int k,
                                                const MedianPath& path) const {
  MedianQuantileStats stats;
  if (k < 0 || k >= sigma) return stats;
  const double half = total * 0.5;
  const double candidate = uniqueValues[k];
  double median = candidate;
  int lowerRank = -1;  // largest rank present below k, when the weight splits in half
  const RankSums belowK = sumsBelowMedianRank(path);
  if (k > 0) {
    const int countBelow = path.countBelow();
    stats.lastBelowIndex = countBelow > 0 ? countBelow - 1 : 0;
    // Half the weight below the candidate, up to rounding: the median is the
    // midpoint between the candidate and the next lower value present.
    if (std::fabs(belowK.w - half) <= 1e-12 && countBelow > 0) {
      lowerRank = rankBelowMedian(*agg, path);
      median = (candidate + static_cast<double>(uniqueValues[lowerRank])) * 0.5;
    }
  }
  const double sumAll = sum_all(l, r);
  stats.median = median;
  stats.sumWy = sumAll;
  stats.count = r - l + 1;

  if (std::isnan(median)) {
    stats.sumWyBelow = sumsLE(l, r, last_rank_strict_lt(median)).wy;
    stats.meanAbsError = meanAbsErrorWithTotal(l, r, median, total);
    return stats;
  }
  RankSums below = belowK;
  RankSums atOrBelow{0.0, 0.0};
  if (lowerRank < 0) {
    // The median is the candidate value itself: ranks below it end at k-1.
    atOrBelow = sumsUpToMedianRank(*agg, path, l, r);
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
    if (lastBelow != k - 1) below = sumsBelowOnPath(*agg, path, lastBelow);
    if (lastAtOrBelow == lastBelow) {
      atOrBelow = below;
    } else {
      atOrBelow = lastAtOrBelow == k - 1 ? belowK : sumsBelowOnPath(*agg, path, lastAtOrBelow);
    }
  }
  stats.sumWyBelow = below.wy;
  stats.meanAbsError =
      absErrorFromSums(sumAll, total, median, below, total - atOrBelow.w, atOrBelow.wy);
  return stats;
}
