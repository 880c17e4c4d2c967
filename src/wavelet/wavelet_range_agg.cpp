#include "wavelet/wavelet_range_agg.hpp"

#include <utility>

namespace {

struct Item {
  int rank;
  double w;
  double wy;
};

// Writes the routing prefixes of one node and partitions its elements stably
// into the two children's slices of the next level.
void routeNode(const Item* items, int m, int mid, WNodeEntry* prefixes, Item* toLeft,
               Item* toRight) {
  int count = 0;
  double leftW = 0.0;
  double leftWy = 0.0;
  for (int i = 0; i < m; ++i) {
    const Item& item = items[i];
    const bool routedLeft = item.rank <= mid;
    count += routedLeft ? 1 : 0;
    leftW = leftW + (routedLeft ? item.w : 0.0);
    // Added exactly as the left child would sum its own elements.
    if (routedLeft) {
      leftWy = leftWy + item.wy;
      *toLeft++ = item;
    } else {
      *toRight++ = item;
    }
    prefixes[i] = {count, leftW, leftWy};
  }
}

}  // namespace

WaveletRangeAgg::WaveletRangeAgg(const std::vector<int>& ranks, const std::vector<double>& weights,
                                 const std::vector<double>& weightedValues, int maxRank)
    : maxRank(maxRank) {
  countRanks(ranks);
  buildRootPrefixSums(weights, weightedValues);
  buildLevels(ranks, weights, weightedValues);
}

void WaveletRangeAgg::countRanks(const std::vector<int>& ranks) {
  rankStart.assign(maxRank + 2, 0);
  for (const int rank : ranks)
    ++rankStart[rank + 1];
  for (int k = 0; k <= maxRank; ++k)
    rankStart[k + 1] += rankStart[k];
}

void WaveletRangeAgg::buildRootPrefixSums(const std::vector<double>& weights,
                                          const std::vector<double>& weightedValues) {
  const size_t n = weights.size();
  rootPrefixW.resize(n + 1);
  rootPrefixWy.resize(n + 1);
  rootPrefixW[0] = 0.0;
  rootPrefixWy[0] = 0.0;
  for (size_t i = 0; i < n; ++i) {
    rootPrefixW[i + 1] = rootPrefixW[i] + weights[i];
    rootPrefixWy[i + 1] = rootPrefixWy[i] + weightedValues[i];
  }
}

void WaveletRangeAgg::buildLevels(const std::vector<int>& ranks, const std::vector<double>& weights,
                                  const std::vector<double>& weightedValues) {
  for (int bandSize = maxRank + 1; bandSize > 1; bandSize = (bandSize + 1) / 2)
    ++levels;
  const size_t n = ranks.size();
  stride = n + 1;
  // Entries of elements that sit in a leaf at some level are never read, so none is initialised.
  entries.reset(new WNodeEntry[levels * stride]);

  std::vector<Item> current(n);
  for (size_t i = 0; i < n; ++i)
    current[i] = {ranks[i], weights[i], weightedValues[i]};
  std::vector<Item> next(n);
  std::vector<std::pair<int, int>> bands;
  std::vector<std::pair<int, int>> childBands;
  if (maxRank > 0) bands.emplace_back(0, maxRank);
  for (int d = 0; d < levels; ++d) {
    WNodeEntry* level = entries.get() + d * stride;
    level[0] = {0, 0.0, 0.0};
    childBands.clear();
    for (const auto& [lo, hi] : bands) {
      const int start = rankStart[lo];
      const int end = rankStart[hi + 1];
      if (start == end) continue;
      const int mid = (hi - lo) / 2 + lo;
      routeNode(current.data() + start, end - start, mid, level + start + 1, next.data() + start,
                next.data() + rankStart[mid + 1]);
      if (lo < mid) childBands.emplace_back(lo, mid);
      if (mid + 1 < hi) childBands.emplace_back(mid + 1, hi);
    }
    current.swap(next);
    bands.swap(childBands);
  }
}

int WaveletRangeAgg::countLE(int l, int r, int k) const {
  if (k < 0) return 0;
  if (k >= maxRank) return r - l + 1;
  WaveletCursor at = rootCursor(l, r);
  int count = 0;
  for (;;) {
    const int leftL = at.atStart().leftPrefixCount;
    const int leftR1 = at.atEnd().leftPrefixCount;
    const int mid = at.mid();
    if (k <= mid) {
      if (k == mid || leftR1 == leftL) return count + (leftR1 - leftL);
      toLeft(at, leftL, leftR1);
    } else {
      count += leftR1 - leftL;
      if (at.r - leftR1 < at.l - leftL) return count;
      toRight(at, leftL, leftR1);
    }
  }
}

RankSums WaveletRangeAgg::sumsLE(int l, int r, int k) const {
  if (k < 0) return {0.0, 0.0};
  if (k >= maxRank) return rootRangeSums(l, r);
  return sumsLEFrom(rootCursor(l, r), k);
}

// The recursive definition returns left(...) + right(...) with one side ending
// at once: on a right turn the whole left child comes first, on a left turn the
// empty right child's 0.0 comes last. Replaying those terms innermost first keeps
// every sum bit-identical to the recursion.
RankSums WaveletRangeAgg::sumsLEFrom(WaveletCursor at, int k) const {
  RankSums wholeLeft[WNode::kMaxLevels];
  bool turnedRight[WNode::kMaxLevels];
  int depth = 0;
  RankSums sums{0.0, 0.0};
  for (;;) {
    const WNodeEntry& start = at.atStart();
    const WNodeEntry& end = at.atEnd();
    const int leftL = start.leftPrefixCount;
    const int leftR1 = end.leftPrefixCount;
    const int mid = at.mid();
    if (k <= mid) {
      turnedRight[depth++] = false;
      if (leftR1 == leftL) break;
      // The left child's band ends at k: all of its part qualifies.
      if (k == mid) {
        sums = {end.leftPrefixW - start.leftPrefixW, end.leftPrefixWy - start.leftPrefixWy};
        break;
      }
      toLeft(at, leftL, leftR1);
    } else {
      wholeLeft[depth] = leftPartSums(start, end);
      turnedRight[depth++] = true;
      if (at.r - leftR1 < at.l - leftL) break;
      toRight(at, leftL, leftR1);
    }
  }
  for (int i = depth - 1; i >= 0; --i) {
    if (turnedRight[i]) {
      sums.w = wholeLeft[i].w + sums.w;
      sums.wy = wholeLeft[i].wy + sums.wy;
    } else {
      sums.w = sums.w + 0.0;
      sums.wy = sums.wy + 0.0;
    }
  }
  return sums;
}

int WaveletRangeAgg::rankOfKthSmallest(WaveletCursor at, int j) const {
  while (!at.isLeaf()) {
    const int leftL = at.atStart().leftPrefixCount;
    const int leftR1 = at.atEnd().leftPrefixCount;
    const int leftCount = leftR1 - leftL;
    if (leftCount >= j) {
      toLeft(at, leftL, leftR1);
    } else {
      j -= leftCount;
      toRight(at, leftL, leftR1);
    }
  }
  return at.lo;
}

int WaveletRangeAgg::largestRank(WaveletCursor at) const {
  while (!at.isLeaf()) {
    const int leftL = at.atStart().leftPrefixCount;
    const int leftR1 = at.atEnd().leftPrefixCount;
    if (at.r - leftR1 >= at.l - leftL) {
      toRight(at, leftL, leftR1);
    } else {
      toLeft(at, leftL, leftR1);
    }
  }
  return at.lo;
}
