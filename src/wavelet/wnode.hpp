#pragma once

class WaveletRangeAgg;

// Routing prefix at one position p of an internal node: of the node's first p
// elements, how many have a rank in the lower half of its band, and their total
// weight and weight*value. Both sums are those the left child's own prefix sums
// hold at its position leftPrefixCount, bit for bit, so the children need no
// prefix sums of their own.
// Packed to 20 bytes: a level keeps one at every 64th element, as a checkpoint the others are
// summed from.
#pragma pack(push, 4)
struct WNodeEntry {
  int leftPrefixCount;
  double leftPrefixW;
  double leftPrefixWy;
};
#pragma pack(pop)

// A view of one node of the wavelet tree: the subsequence, in input order, of
// the elements whose rank lies in lo..hi. A range l..r of node positions maps to
// leftPrefixCount[l]..leftPrefixCount[r+1]-1 in `left()` and to
// l-leftPrefixCount[l]..r-leftPrefixCount[r+1] in `right()`, because each child
// keeps the input order.
class WNode {
 public:
  // Bands of at most 2^31-1 ranks reach a leaf within 31 halvings.
  static constexpr int kMaxLevels = 32;

  WNode(const WaveletRangeAgg& tree, int level, int lo, int hi)
      : lo(lo), hi(hi), level(level), tree(&tree) {}

  int mid() const { return (hi - lo) / 2 + lo; }
  bool isLeaf() const { return lo == hi; }
  WNode left() const { return WNode(*tree, level + 1, lo, mid()); }
  WNode right() const { return WNode(*tree, level + 1, mid() + 1, hi); }
  // Number of elements in the node.
  int size() const;
  // Routing prefix at position p, 0 <= p <= size(), of an internal node.
  WNodeEntry entry(int p) const;

  int lo;
  int hi;
  int level;

 private:
  const WaveletRangeAgg* tree;
};
