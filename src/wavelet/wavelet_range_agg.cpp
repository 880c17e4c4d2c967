#include "wavelet/wavelet_range_agg.hpp"

#include <new>

namespace {

using Item = WaveletRangeAgg::Item;

// Writes the routing prefixes of a node whose m elements element(i) gives and, when toLeft
// is given, hands the elements down stably, left ones to toLeft and right ones to toRight.
// The turn of each element is as good as random, so both are written and one advances.
template <typename Elements>
void route(const Elements& element, int m, int mid, WNodeEntry* prefixes, Item* toLeft = nullptr,
           Item* toRight = nullptr) {
  int count = 0;
  double leftW = 0.0;
  double leftWy = 0.0;
  for (int i = 0; i < m; ++i) {
    const Item item = element(i);
    const double w = item.weight;
    const bool routedLeft = item.rank <= mid;
    count += routedLeft ? 1 : 0;
    leftW = leftW + (routedLeft ? w : 0.0);
    // Added exactly as the left child would sum its own elements: a running sum is never -0.0,
    // so adding 0.0 for an element routed right leaves it as it is.
    leftWy = leftWy + (routedLeft ? w * static_cast<double>(item.value) : 0.0);
    prefixes[i] = {count, leftW, leftWy};
    if (toLeft == nullptr) continue;
    *toLeft = item;
    *toRight = item;
    toLeft += routedLeft ? 1 : 0;
    toRight += routedLeft ? 0 : 1;
  }
}

}  // namespace

WaveletRangeAgg::WaveletRangeAgg(const int* ranks, const float* weights, const float* values,
                                 size_t n, int maxRank, const double* rootPrefixW,
                                 const double* rootPrefixWy)
    : maxRank(maxRank), n(n), rootPrefixW(rootPrefixW), rootPrefixWy(rootPrefixWy) {
  countRanks(ranks);
  buildRoot(ranks, weights, values);
}

void WaveletRangeAgg::countRanks(const int* ranks) {
  rankStart.assign(maxRank + 2, 0);
  for (size_t i = 0; i < n; ++i)
    ++rankStart[ranks[i] + 1];
  for (int k = 0; k <= maxRank; ++k)
    rankStart[k + 1] += rankStart[k];
}

void WaveletRangeAgg::buildRoot(const int* ranks, const float* weights, const float* values) {
  for (int bandSize = maxRank + 1; bandSize > 1; bandSize = (bandSize + 1) / 2)
    ++levels;
  stride = n + 1;
  bandCount = static_cast<size_t>(maxRank) + 1;
  const size_t bits = static_cast<size_t>(levels) * bandCount;
  built.reset(static_cast<uint64_t*>(std::calloc(bits / 64 + 1, sizeof(uint64_t))));
  if (!built) throw std::bad_alloc();
  if (levels == 0 || n == 0) return;
  // Entries of elements that sit in a leaf at some level are never read, so none is initialised.
  entries.reset(new WNodeEntry[levels * stride]);
  if (levels > 1) {
    items.reset(new Item[n]);
    routedRight.reset(new Item[n]);
  }
  for (int d = 0; d < levels; ++d)
    entries[d * stride] = {0, 0.0, 0.0};
  markBuilt(0, 0);
  const int mid = maxRank / 2;
  Item* children = items.get();
  const auto element = [&](int i) { return Item{ranks[i], weights[i], values[i]}; };
  if (children == nullptr) {
    route(element, static_cast<int>(n), mid, entries.get() + 1);
  } else {
    // The right part goes through the scratch: every element is written to both parts, and
    // the left part's spare writes would land on the first elements of the right part.
    route(element, static_cast<int>(n), mid, entries.get() + 1, children,
                      routedRight.get());
    std::memcpy(children + rankStart[mid + 1], routedRight.get(),
                (n - static_cast<size_t>(rankStart[mid + 1])) * sizeof(Item));
  }
}

void WaveletRangeAgg::markBuilt(int depth, int lo) const {
  const size_t bit = static_cast<size_t>(depth) * bandCount + static_cast<size_t>(lo);
  built.get()[bit >> 6] |= uint64_t{1} << (bit & 63);
}

void WaveletRangeAgg::requireWithAncestors(int depth, int lo, int hi) const {
  int bandLo = 0;
  int bandHi = maxRank;
  for (int d = 0; d < depth; ++d) {
    require(d, bandLo, bandHi);
    const int mid = (bandHi - bandLo) / 2 + bandLo;
    if (lo <= mid) {
      bandHi = mid;
    } else {
      bandLo = mid + 1;
    }
  }
  require(depth, lo, hi);
}

// The node's elements were handed down by its parent, which a descent passed first.
void WaveletRangeAgg::buildNode(int depth, int lo, int hi) const {
  markBuilt(depth, lo);
  const int start = rankStart[lo];
  const int end = rankStart[hi + 1];
  if (start == end || lo == hi) return;
  const int mid = (hi - lo) / 2 + lo;
  Item* own = items.get() + start;
  const bool handDown = depth + 1 < levels;
  const auto element = [own](int i) { return own[i]; };
  WNodeEntry* prefixes = entries.get() + depth * stride + start + 1;
  if (!handDown) {
    route(element, end - start, mid, prefixes);
  } else {
    // Left elements move down their own slice, never past one not yet read.
    route(element, end - start, mid, prefixes, own, routedRight.get());
    const int rightStart = rankStart[mid + 1];
    std::memcpy(items.get() + rightStart, routedRight.get(),
                static_cast<size_t>(end - rightStart) * sizeof(Item));
  }
}

int WaveletRangeAgg::countLE(int l, int r, int k) const {
  if (k < 0) return 0;
  if (k >= maxRank) return r - l + 1;
  WaveletCursor at = rootCursor(l, r);
  int count = 0;
  for (;;) {
    enter(at);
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
    enter(at);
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
    enter(at);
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
    enter(at);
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
