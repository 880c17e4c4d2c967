#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "wavelet/wavelet_records.hpp"

// Routing prefix at one position p of an internal node: of the node's first p
// elements, how many have a rank in the lower half of its band, and their total
// weight and weight*value. Both sums are those the left child's own prefix sums
// hold at its position leftPrefixCount, bit for bit, so the children need no
// prefix sums of their own. Since each child keeps the input order, a range l..r
// of node positions maps to leftPrefixCount[l]..leftPrefixCount[r+1]-1 of the left
// child and to l-leftPrefixCount[l]..r-leftPrefixCount[r+1] of the right one.
// Packed to 20 bytes: a level keeps one at every 64th element, as a checkpoint the others are
// summed from.
#pragma pack(push, 4)
struct RoutingPrefix {
  int leftPrefixCount;
  double leftPrefixW;
  double leftPrefixWy;
};
#pragma pack(pop)

// A node during a descent, with the range l..r (l <= r) of its positions.
struct WaveletCursor {
  int depth;  // the level's index, 0 at the root
  int base;   // position p of the node is slot base + p of its level
  int lo;
  int hi;
  int l;
  int r;

  bool isLeaf() const { return lo == hi; }
  int mid() const { return (hi - lo) / 2 + lo; }
};

// The wavelet tree over all ranks present in a sequence, stored level by level:
// the nodes of one level lie side by side in rank order, a node of band lo..hi
// at slots nodeStart(lo) .. nodeStart(hi+1)-1 of its level, so a descent finds
// each child by arithmetic. Only the root keeps prefix sums of its own; every
// other node's sums are read from its parent's routing prefixes.
//
// A routing prefix is a running sum in the node's element order, so it is what
// results are made of, bit for bit. It is not stored per element: a level keeps
// its elements (rank and value, and weight unless every weight is 1), one routing
// bit each, and the running prefixes at every 64th slot; a prefix between two of
// them is the one below continued over at most 63 elements, the same additions
// in the same order. That is under half the bytes of one stored prefix per
// element, and bytes written, with the fresh pages they fault in, are what a
// build costs.
//
// Nodes are built when a descent first enters them: queries of a split search
// gather around few medians, so most of the deep levels are never reached, and
// their never-written pages are never backed by memory. Queries are therefore
// logically const but not physically: one structure must not be queried from two
// threads at once.
class WaveletRangeAgg {
 public:
  // One rank in 0..maxRank, weight and value per element, in input order, read during
  // construction only. The root's prefix sums of weight and weight*value (n + 1 each; no weight
  // prefix when every weight is 1, the position being the sum) must outlive the structure.
  // rankStarts, when not empty, holds per rank the elements of lower rank, then n: counted here
  // otherwise. rankValues, when given, is the value of each rank, ascending, and every element's
  // value is its rank's, bit for bit: the values alone then tell the ranks apart, and a level
  // keeps no ranks. It must outlive the structure.
  WaveletRangeAgg(const int* ranks, const float* weights, const float* values, size_t n,
                  int maxRank, const double* rootPrefixW, const double* rootPrefixWy,
                  std::vector<int> rankStarts = {}, const float* rankValues = nullptr);
  WaveletRangeAgg(const WaveletRangeAgg&) = delete;
  WaveletRangeAgg& operator=(const WaveletRangeAgg&) = delete;

  // Bands of at most 2^31-1 ranks reach a leaf within 31 halvings.
  static constexpr int kMaxLevels = 32;

  int maxRank = 0;

  WaveletCursor rootCursor(int l, int r) const { return {0, 0, 0, maxRank, l, r}; }

  // Weight and weight*value of the elements of positions 0 <= l <= r < n with ranks <= k, summed
  // as the recursion from the root sums them.
  RankSums sumsLE(int l, int r, int k) const;
  // The same from an internal node, for a rank lo <= k < hi.
  RankSums sumsLEFrom(WaveletCursor at, int k) const;
  // Largest rank present in the cursor's range.
  int largestRank(WaveletCursor at) const;

  RankSums rootRangeSums(int l, int r) const {
    return {rootWeightBefore(r + 1) - rootWeightBefore(l), rootPrefixWy[r + 1] - rootPrefixWy[l]};
  }

  // Builds the internal node of band lo..hi at a level unless it is built: a descent calls this
  // before it reads the node's prefixes.
  void require(int depth, int lo, int hi) const {
    const size_t bit = static_cast<size_t>(depth) * bandCount + static_cast<size_t>(lo);
    if (((built.get()[bit >> 6] >> (bit & 63)) & 1u) == 0) buildNode(depth, lo, hi);
  }
  void enter(const WaveletCursor& at) const { require(at.depth, at.lo, at.hi); }

  // Routing prefix of a built node at its position p: the node starts at slot base of the level.
  RoutingPrefix prefixAt(int depth, int base, int p) const;
  // Its count alone, which needs no sums.
  int countAt(int depth, int base, int p) const;
  RoutingPrefix atStart(const WaveletCursor& at) const {
    return prefixAt(at.depth, at.base, at.l);
  }
  RoutingPrefix atEnd(const WaveletCursor& at) const {
    return prefixAt(at.depth, at.base, at.r + 1);
  }

  void toLeft(WaveletCursor& at, int leftL, int leftR1) const {
    ++at.depth;
    at.hi = at.mid();
    at.l = leftL;
    at.r = leftR1 - 1;
  }
  void toRight(WaveletCursor& at, int leftL, int leftR1) const {
    const int lo = at.mid() + 1;
    ++at.depth;
    at.base = rankStart[lo];
    at.lo = lo;
    at.l -= leftL;
    at.r -= leftR1;
  }

  int nodeStart(int lo) const { return rankStart[lo]; }
  const int* nodeStarts() const { return rankStart.data(); }

 private:
  struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
  };
  static constexpr int kCheckpointShift = 6;

  // Rank and value side by side: a node hands each element down with one store.
  struct Element {
    int rank;
    float value;
  };
  // One level: the elements of its nodes in node order, and the routing of each.
  struct Level {
    std::unique_ptr<Element[]> elements;            // when the values do not tell the ranks apart
    std::unique_ptr<float[]> values;                // when they do: half the bytes to write
    std::unique_ptr<float[]> weights;               // absent when every weight is 1
    std::unique_ptr<uint64_t[], FreeDeleter> left;  // bit s: slot s is routed left; calloc'ed
    // Prefix before slot 64c of the node covering it; packed like the entries it stands for.
    std::unique_ptr<RoutingPrefix[]> checkpoints;
  };

  size_t n = 0;
  int levels = 0;  // levels holding internal nodes
  size_t bandCount = 0;
  bool unitWeights;
  std::vector<int> rankStart;  // rankStart[k]: elements of rank < k
  const double* rootPrefixW;
  const double* rootPrefixWy;
  const float* rankValues;  // null when levels keep ranks
  std::vector<Level> level;
  // Bit depth * bandCount + lo: the node of that level starting at rank lo is built. Zeroed by
  // calloc, so its pages too appear only where nodes are built.
  std::unique_ptr<uint64_t, FreeDeleter> built;

  // The last prefixes asked for at each level, most recent first: a split search's queries
  // share the node's two ends, and a query asks at both ends of its range, so the same few
  // prefixes come back query after query.
  struct RememberedPrefix {
    int base = -1;
    int p = -1;
    RoutingPrefix entry{0, 0.0, 0.0};
  };
  static constexpr int kRemembered = 4;
  mutable RememberedPrefix remembered[kMaxLevels][kRemembered];

  double rootWeightBefore(int p) const { return unitWeights ? p : rootPrefixW[p]; }
  RoutingPrefix computePrefixAt(int depth, int base, int p, const RememberedPrefix* below) const;
  void countRanks(const int* ranks);
  void allocateLevels(const int* ranks, const float* weights, const float* values);
  void buildNode(int depth, int lo, int hi) const;
  template <typename E>
  void buildNodeOf(int depth, int start, int end, int mid, float midValue) const;
  // A level's elements as it keeps them: values alone, or ranks beside them.
  template <typename E>
  static E* elementsOf(const Level& at);
  void markBuilt(int depth, int lo) const;
};

template <>
inline float* WaveletRangeAgg::elementsOf<float>(const Level& at) {
  return at.values.get();
}
template <>
inline WaveletRangeAgg::Element* WaveletRangeAgg::elementsOf<WaveletRangeAgg::Element>(
    const Level& at) {
  return at.elements.get();
}

// Sums of the elements routed left at a cursor, i.e. the left child's range
// sums. An empty part is an exact zero: the difference of two equal non-finite
// prefixes would be NaN.
inline RankSums leftPartSums(const RoutingPrefix& start, const RoutingPrefix& end) {
  RankSums sums{end.leftPrefixW - start.leftPrefixW, end.leftPrefixWy - start.leftPrefixWy};
  const std::uint64_t keep =
      -static_cast<std::uint64_t>(end.leftPrefixCount != start.leftPrefixCount);
  std::uint64_t bits[2];
  std::memcpy(bits, &sums, sizeof bits);
  bits[0] &= keep;
  bits[1] &= keep;
  std::memcpy(&sums, bits, sizeof bits);
  return sums;
}
