#include "wavelet/median_sweep.hpp"

#include <cmath>

MedianSweep::MedianSweep(const WaveletTreeMAE& tree, const float* weights, const float* values,
                         Side side, int fixed, int j)
    : tree_(tree),
      agg_(tree.agg.get()),
      ranks_(tree.ranks.data()),
      // The tree sums unit weights as counts: the same numbers, kept the same way here.
      weights_(tree.prefixW.empty() ? nullptr : weights),
      values_(values),
      left_(side == Side::kLeft),
      fixed_(fixed),
      j_(j) {}

void MedianSweep::advance() {
  const int rank = ranks_[j_];
  const float weight = weights_ == nullptr ? 1.0f : weights_[j_];
  const double weighted = static_cast<double>(weight) * values_[j_];
  // Unit weights: the tree's weight prefix is the count, exact below 2^53.
  const double counted = weights_ == nullptr ? 1.0 : static_cast<double>(weight);
  // Element j lies in the path's nodes down to the first where it turns off the path; in each
  // that routes it left, the moving end's prefix takes it, as the tree's running sum did.
  for (int depth = 0; depth < known_; ++depth) {
    Node& node = path_[depth];
    const bool right = rank > node.mid;
    if (!right) {
      node.moving.count += 1;
      node.moving.w = node.moving.w + counted;
      node.moving.wy = node.moving.wy + weighted;
    }
    if (right != node.right) break;
  }
  ++j_;
}

void MedianSweep::enterNode(int depth, int lo, int hi, int start, int end1) {
  agg_->require(depth, lo, hi);
  Node& node = path_[depth];
  node.lo = lo;
  node.hi = hi;
  node.mid = (hi - lo) / 2 + lo;
  const int base = agg_->nodeStart(lo);
  const RoutingPrefix atStart = agg_->prefixAt(depth, base, start);
  const RoutingPrefix atEnd = agg_->prefixAt(depth, base, end1);
  const Prefix first{atStart.leftPrefixCount, atStart.leftPrefixW, atStart.leftPrefixWy};
  const Prefix last{atEnd.leftPrefixCount, atEnd.leftPrefixW, atEnd.leftPrefixWy};
  node.fixed = left_ ? first : last;
  node.moving = left_ ? last : first;
}

// descendToWeightedMedian on the kept prefixes, then statsOnPath's finish, written out here for
// a median that is the candidate value itself and handed to the tree otherwise.
MedianQuantileStats MedianSweep::stats() {
  const int l = left_ ? fixed_ : j_;
  const int r = left_ ? j_ - 1 : fixed_;
  if (agg_ == nullptr || !tree_.range_ok(l, r) || tree_.sigma <= 0) {
    return tree_.quantileStatsForMedian(l, r);
  }
  const double total = tree_.sumW(l, r);
  if (!(total > 0.0)) return tree_.quantileStatsForMedian(l, r);
  const double half = total * 0.5;
  double target = half;
  MedianPath path;
  int nodeL = l;
  int nodeR = r;
  int lo = 0;
  int hi = agg_->maxRank;
  int depth = 0;
  int rank = -1;
  unsigned rightTurns = 0;
  int countBelow = 0;
  while (nodeL <= nodeR) {
    if (lo == hi) {
      rank = lo;
      break;
    }
    const bool entered = depth >= known_;
    if (entered) enterNode(depth, lo, hi, nodeL, nodeR + 1);
    Node& node = path_[depth];
    const Prefix& start = left_ ? node.fixed : node.moving;
    const Prefix& end = left_ ? node.moving : node.fixed;
    const int leftL = start.count;
    const int leftR1 = end.count;
    const double leftWeight = end.w - start.w;
    path.routing[depth] = {leftL, leftR1};
    // leftPartSums: an empty part is an exact zero.
    const bool any = leftR1 != leftL;
    path.leftSums[depth] = {any ? leftWeight : 0.0, any ? end.wy - start.wy : 0.0};
    const bool right = !(leftWeight > target);
    // Past a turn that changed, the kept nodes are off the path.
    if (entered || right != node.right) {
      node.right = right;
      known_ = depth + 1;
    }
    if (right) {
      rightTurns |= 1u << depth;
      countBelow += leftR1 - leftL;
      target -= leftWeight;
      nodeL -= leftL;
      nodeR -= leftR1;
      lo = node.mid + 1;
    } else {
      nodeL = leftL;
      nodeR = leftR1 - 1;
      hi = node.mid;
    }
    ++depth;
  }
  path.rightTurns = rightTurns;
  path.depth = depth;
  if (rank < 0 || rank >= tree_.sigma) return MedianQuantileStats{};
  const RankSums belowK = sumsBelowMedianRank(path);
  const double median = tree_.uniqueValues[static_cast<size_t>(rank)];
  const bool midpoint = rank > 0 && std::fabs(belowK.w - half) <= 1e-12 && countBelow > 0;
  if (midpoint || std::isnan(median)) return tree_.statsOnPath(l, r, total, rank, path);
  MedianQuantileStats stats;
  if (rank > 0) stats.lastBelowIndex = countBelow > 0 ? countBelow - 1 : 0;
  const double sumAll = tree_.sum_all(l, r);
  stats.median = median;
  stats.sumWy = sumAll;
  stats.count = r - l + 1;
  const RankSums atOrBelow = sumsUpToMedianRank(*agg_, path, l, r);
  stats.sumWyBelow = belowK.wy;
  stats.meanAbsError =
      absErrorFromSums(sumAll, total, median, belowK, total - atOrBelow.w, atOrBelow.wy);
  return stats;
}
