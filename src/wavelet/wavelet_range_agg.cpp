#include "wavelet/wavelet_range_agg.hpp"

#include <algorithm>
#include <new>
#include <utility>

#include "core/kept_or_zero.hpp"

namespace {

// Bits a..b (inclusive, a <= b < 64) of a word.
uint64_t bitsBetween(int a, int b) {
  return (~uint64_t{0} >> (63 - b)) & (~uint64_t{0} << a);
}

}  // namespace

WaveletRangeAgg::WaveletRangeAgg(const int* ranks, const float* weights, const float* values,
                                 size_t n, int maxRank, const double* rootPrefixW,
                                 const double* rootPrefixWy, std::vector<int> rankStarts,
                                 const float* rankValues)
    : maxRank(maxRank),
      n(n),
      unitWeights(rootPrefixW == nullptr),
      rankStart(std::move(rankStarts)),
      rootPrefixW(rootPrefixW),
      rootPrefixWy(rootPrefixWy),
      rankValues(rankValues) {
  if (rankStart.size() != static_cast<size_t>(maxRank) + 2) countRanks(ranks);
  for (int bandSize = maxRank + 1; bandSize > 1; bandSize = (bandSize + 1) / 2)
    ++levels;
  bandCount = static_cast<size_t>(maxRank) + 1;
  const size_t bits = static_cast<size_t>(levels) * bandCount;
  built.reset(static_cast<uint64_t*>(std::calloc(bits / 64 + 1, sizeof(uint64_t))));
  if (!built) throw std::bad_alloc();
  if (levels == 0 || n == 0) return;
  allocateLevels(ranks, weights, values);
  buildNode(0, 0, maxRank);
}

void WaveletRangeAgg::countRanks(const int* ranks) {
  rankStart.assign(maxRank + 2, 0);
  for (size_t i = 0; i < n; ++i)
    ++rankStart[ranks[i] + 1];
  for (int k = 0; k <= maxRank; ++k)
    rankStart[k + 1] += rankStart[k];
}

// Allocated whole but written node by node: the pages of nodes never built cost nothing.
// Ranks, weights and values of a level are written by its parent level's nodes, bits and
// checkpoints by its own.
void WaveletRangeAgg::allocateLevels(const int* ranks, const float* weights, const float* values) {
  level.resize(static_cast<size_t>(levels));
  for (Level& at : level) {
    if (rankValues != nullptr) {
      at.values.reset(new float[n]);
    } else {
      at.elements.reset(new Element[n]);
    }
    if (!unitWeights) at.weights.reset(new float[n]);
    // calloc's pages stay unbacked until written, and level bits are written node by node.
    at.left.reset(static_cast<uint64_t*>(std::calloc(n / 64 + 1, sizeof(uint64_t))));
    if (!at.left) throw std::bad_alloc();
    at.checkpoints.reset(new RoutingPrefix[n / 64 + 1]);
  }
  if (rankValues != nullptr) {
    std::memcpy(level[0].values.get(), values, n * sizeof(float));
  } else {
    Element* root = level[0].elements.get();
    for (size_t k = 0; k < n; ++k)
      root[k] = {ranks[k], values[k]};
  }
  if (!unitWeights) std::memcpy(level[0].weights.get(), weights, n * sizeof(float));
}

void WaveletRangeAgg::markBuilt(int depth, int lo) const {
  const size_t bit = static_cast<size_t>(depth) * bandCount + static_cast<size_t>(lo);
  built.get()[bit >> 6] |= uint64_t{1} << (bit & 63);
}

namespace {

// A level's element is a rank with its value, or a value alone where values order the ranks:
// either way the turn at a node of middle rank mid (of value midValue) and the value summed.
template <typename Element>
bool routesLeft(const Element& element, int mid, float /*midValue*/) {
  return element.rank <= mid;
}
inline bool routesLeft(float value, int /*mid*/, float midValue) {
  return value <= midValue;
}
template <typename Element>
float valueOf(const Element& element) {
  return element.value;
}
inline float valueOf(float value) {
  return value;
}

// The elements of one node at a level and where its children's go at the next.
template <typename Element>
struct NodeSlice {
  const Element* elements;
  const float* weights;  // null when every weight is 1
  uint64_t* left;
  RoutingPrefix* checkpoints;
  Element* nextElements;  // null at the last level, which hands nothing down
  float* nextWeights;
};

// Routes the elements start..end-1 of a node, writing their bits, the running prefixes at every
// 64th slot and, when the next level exists, the children's elements. The running prefixes are
// summed exactly as the left child would sum its own elements: a running sum is never -0.0, so
// adding 0.0 for an element routed right leaves it as it is.
template <bool kUnitWeights, bool kHandDown, typename Element>
void routeNode(const NodeSlice<Element>& at, int start, int end, int mid, float midValue,
               int leftOut, int rightOut) {
  int count = 0;
  double leftW = 0.0;
  double leftWy = 0.0;
  // One word of routing bits at a time: a checkpoint can only fall on a word's first slot.
  for (int s = start; s < end;) {
    // Sums of ones below 2^53 are exact: with unit weights the count is the weight.
    if ((s & 63) == 0) {
      at.checkpoints[s >> 6] = {count, kUnitWeights ? static_cast<double>(count) : leftW, leftWy};
    }
    const int wordEnd = std::min(end, (s | 63) + 1);
    uint64_t bits = 0;
    for (; s < wordEnd; ++s) {
      const Element element = at.elements[s];
      const float weight = kUnitWeights ? 1.0f : at.weights[s];
      const bool routedLeft = routesLeft(element, mid, midValue);
      count += routedLeft ? 1 : 0;
      if (!kUnitWeights) leftW = leftW + keptOrZero(routedLeft, weight);
      leftWy = leftWy + keptOrZero(routedLeft, static_cast<double>(weight) * valueOf(element));
      bits |= static_cast<uint64_t>(routedLeft) << (s & 63);
      if (!kHandDown) continue;
      // The turn is as good as random: the slot is chosen without a branch, by a mask (a
      // conditional choice of the slot the compiler turned into one).
      const int left = static_cast<int>(routedLeft);
      const int slot = rightOut + ((leftOut - rightOut) & -left);
      at.nextElements[slot] = element;
      if (!kUnitWeights) at.nextWeights[slot] = weight;
      leftOut += left;
      rightOut += 1 - left;
    }
    // Words are shared with the neighbouring nodes, built at other times: or'ed in.
    at.left[(s - 1) >> 6] |= bits;
  }
}

template <bool kUnitWeights, typename Element>
void routeNode(const NodeSlice<Element>& at, int start, int end, int mid, float midValue,
               int leftOut, int rightOut) {
  if (at.nextElements != nullptr) {
    routeNode<kUnitWeights, true>(at, start, end, mid, midValue, leftOut, rightOut);
  } else {
    routeNode<kUnitWeights, false>(at, start, end, mid, midValue, leftOut, rightOut);
  }
}

template <typename Element>
void routeNode(const NodeSlice<Element>& at, bool unitWeights, int start, int end, int mid,
               float midValue, int leftOut, int rightOut) {
  if (unitWeights) {
    routeNode<true>(at, start, end, mid, midValue, leftOut, rightOut);
  } else {
    routeNode<false>(at, start, end, mid, midValue, leftOut, rightOut);
  }
}

}  // namespace

// The node's elements were handed down by its parent, which a descent passed first.
void WaveletRangeAgg::buildNode(int depth, int lo, int hi) const {
  markBuilt(depth, lo);
  const int start = rankStart[lo];
  const int end = rankStart[hi + 1];
  if (start == end || lo == hi) return;
  const int mid = (hi - lo) / 2 + lo;
  if (rankValues != nullptr) {
    buildNodeOf<float>(depth, start, end, mid, rankValues[mid]);
  } else {
    buildNodeOf<Element>(depth, start, end, mid, 0.0f);
  }
}

template <typename E>
void WaveletRangeAgg::buildNodeOf(int depth, int start, int end, int mid, float midValue) const {
  const Level& own = level[depth];
  const Level* next = depth + 1 < levels ? &level[depth + 1] : nullptr;
  const NodeSlice<E> slice{elementsOf<E>(own),
                           own.weights.get(),
                           own.left.get(),
                           own.checkpoints.get(),
                           next != nullptr ? elementsOf<E>(*next) : nullptr,
                           next != nullptr ? next->weights.get() : nullptr};
  routeNode(slice, unitWeights, start, end, mid, midValue, start, rankStart[mid + 1]);
}

// The checkpoint at or below the last element counted, continued over the elements routed left
// after it, in order: the very additions the running prefix made.
RoutingPrefix WaveletRangeAgg::prefixAt(int depth, int base, int p) const {
  RememberedPrefix* at = remembered[depth];
  int found = 0;
  while (found < kRemembered && !(at[found].base == base && at[found].p == p))
    ++found;
  RememberedPrefix prefix;
  if (found < kRemembered) {
    prefix = at[found];
  } else {
    // Queries at consecutive boundaries ask one position further: the nearest remembered prefix
    // below p is the sum part of the way.
    const RememberedPrefix* below = nullptr;
    for (int k = 0; k < kRemembered; ++k) {
      if (at[k].base == base && at[k].p < p && (below == nullptr || at[k].p > below->p))
        below = &at[k];
    }
    found = kRemembered - 1;
    prefix = {base, p, computePrefixAt(depth, base, p, below)};
  }
  for (int k = found; k > 0; --k)
    at[k] = at[k - 1];
  at[0] = prefix;
  return prefix.entry;
}

RoutingPrefix WaveletRangeAgg::computePrefixAt(int depth, int base, int p,
                                            const RememberedPrefix* below) const {
  RoutingPrefix prefix{0, 0.0, 0.0};
  if (p == 0) return prefix;
  const Level& at = level[depth];
  const int last = base + p - 1;
  const int checkpoint = last & ~63;
  int from = base;
  if (checkpoint >= base) {
    prefix = at.checkpoints[checkpoint >> kCheckpointShift];
    from = checkpoint;
  }
  // A prefix of the same node past the checkpoint made the same additions up to its position.
  if (below != nullptr && base + below->p > from) {
    prefix = below->entry;
    from = base + below->p;
  }
  uint64_t routedLeft = at.left[last >> 6] & bitsBetween(from & 63, last & 63);
  const int added = __builtin_popcountll(routedLeft);
  prefix.leftPrefixCount += added;
  double w = prefix.leftPrefixW;
  double wy = prefix.leftPrefixWy;
  // Sums of ones below 2^53 are exact: the count is the sum.
  if (unitWeights) w += added;
  const float* values = at.values.get();
  for (; routedLeft != 0; routedLeft &= routedLeft - 1) {
    const int s = checkpoint + __builtin_ctzll(routedLeft);
    const float weight = unitWeights ? 1.0f : at.weights[s];
    const float value = values != nullptr ? values[s] : at.elements[s].value;
    if (!unitWeights) w = w + static_cast<double>(weight);
    wy = wy + static_cast<double>(weight) * value;
  }
  prefix.leftPrefixW = w;
  prefix.leftPrefixWy = wy;
  return prefix;
}

int WaveletRangeAgg::countAt(int depth, int base, int p) const {
  if (p == 0) return 0;
  const Level& at = level[depth];
  const int last = base + p - 1;
  const int checkpoint = last & ~63;
  int count = 0;
  int from = base;
  if (checkpoint >= base) {
    count = at.checkpoints[checkpoint >> kCheckpointShift].leftPrefixCount;
    from = checkpoint;
  }
  return count + __builtin_popcountll(at.left[last >> 6] & bitsBetween(from & 63, last & 63));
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
  RankSums wholeLeft[kMaxLevels];
  bool turnedRight[kMaxLevels];
  int depth = 0;
  RankSums sums{0.0, 0.0};
  for (;;) {
    enter(at);
    const RoutingPrefix start = atStart(at);
    const RoutingPrefix end = atEnd(at);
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

int WaveletRangeAgg::largestRank(WaveletCursor at) const {
  while (!at.isLeaf()) {
    enter(at);
    const int leftL = countAt(at.depth, at.base, at.l);
    const int leftR1 = countAt(at.depth, at.base, at.r + 1);
    if (at.r - leftR1 >= at.l - leftL) {
      toRight(at, leftL, leftR1);
    } else {
      toLeft(at, leftL, leftR1);
    }
  }
  return at.lo;
}
