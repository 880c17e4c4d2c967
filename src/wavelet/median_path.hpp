#pragma once

#include "wavelet/wavelet_range_agg.hpp"
#include "wavelet/wavelet_records.hpp"

// The internal nodes a range's descent to its weighted median passed: what the sums below and
// at the median are folded from. Only what the walk cannot replay cheaply is kept per step;
// bands follow from the turns.
struct MedianPath {
  struct Routing {
    int leftL;  // the step's range routed left: leftL..leftR1-1 of the left child
    int leftR1;
  };
  Routing routing[WaveletRangeAgg::kMaxLevels];
  // Range sums routed left: the left child's own.
  RankSums leftSums[WaveletRangeAgg::kMaxLevels];
  unsigned rightTurns;  // bit i: step i turned right
  int depth;

  // Range elements left behind at right turns: those ranked below the median.
  int countBelow() const {
    int count = 0;
    for (unsigned turns = rightTurns; turns != 0; turns &= turns - 1) {
      const Routing& routing = this->routing[__builtin_ctz(turns)];
      count += routing.leftR1 - routing.leftL;
    }
    return count;
  }
  // The last right turn with range elements on its left; -1 when none.
  int lastRightTurnPastAny() const {
    for (unsigned turns = rightTurns; turns != 0;) {
      const int i = 31 - __builtin_clz(turns);
      if (routing[i].leftR1 != routing[i].leftL) return i;
      turns ^= 1u << i;
    }
    return -1;
  }
  bool turnedRight(int step) const { return (rightTurns >> step) & 1u; }
  int lastRightTurn() const { return rightTurns == 0 ? -1 : 31 - __builtin_clz(rightTurns); }
  // Steps down to the first node whose band ends at the median rank: past the last left turn.
  int stepsToTopOfBand() const {
    const unsigned leftTurns = ~rightTurns & ((1u << depth) - 1u);
    return leftTurns == 0 ? 0 : 32 - __builtin_clz(leftTurns);
  }
};

// Mean absolute deviation around m from the weight and weight*value strictly
// below m, the weight strictly above m and the weight*value at or below m.
inline double absErrorFromSums(double sumAll, double total, double m, RankSums below,
                               double weightAbove, double wyAtOrBelow) {
  return ((sumAll - wyAtOrBelow) + (below.w * m - below.wy) - m * weightAbove) / total;
}

// Completes a rank sum that shares the first `levels` steps of the median path,
// adding innermost first in the recursion's operand order. Left turns would add
// the empty right child's 0.0, which changes no partial sum here (none is -0.0),
// so only right turns are visited.
inline RankSums foldPath(const MedianPath& path, int levels, RankSums inner) {
  unsigned turns = path.rightTurns & ((1u << levels) - 1u);
  while (turns != 0) {
    const int i = 31 - __builtin_clz(turns);
    turns ^= 1u << i;
    inner.w = path.leftSums[i].w + inner.w;
    inner.wy = path.leftSums[i].wy + inner.wy;
  }
  return inner;
}

// Sums over ranks < k for the median rank k: the walk for k-1 follows the
// median path to its last right turn and there takes the left child whole.
inline RankSums sumsBelowMedianRank(const MedianPath& path) {
  const int levels = path.lastRightTurn();
  return levels < 0 ? RankSums{0.0, 0.0} : foldPath(path, levels, path.leftSums[levels]);
}

// Sums over ranks <= k: the walk for k stops at the first node whose band ends
// at k, which below the root is a left child (a right child shares its parent's
// band end, where the walk would have stopped first).
inline RankSums sumsUpToMedianRank(const WaveletRangeAgg& tree, const MedianPath& path, int l,
                                   int r) {
  const int levels = path.stepsToTopOfBand();
  return foldPath(path, levels,
                  levels == 0 ? tree.rootRangeSums(l, r) : path.leftSums[levels - 1]);
}
