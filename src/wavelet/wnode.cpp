#include "wavelet/wnode.hpp"

WNode::WNode(const std::vector<int>& ranks, const std::vector<double>& weights,
             const std::vector<double>& weightedValues, int lo, int hi)
    : lo(lo), hi(hi) {
  const int m = static_cast<int>(ranks.size());
  std::vector<Item> items(m);
  for (int i = 0; i < m; ++i)
    items[i] = {ranks[i], weights[i], weightedValues[i]};
  std::vector<Item> scratch(m);
  build(items.data(), scratch.data(), m);
}

void WNode::build(Item* items, Item* scratch, int m) {
  if (m < 1 || hi < lo) return;
  buildPrefixSums(items, m);
  if (isLeaf()) return;
  buildRouting(items, m);

  // Stable partition by rank <= mid, so each child keeps the input order.
  const int midRank = mid();
  int leftSize = 0;
  int rightSize = 0;
  for (int i = 0; i < m; ++i) {
    if (items[i].rank <= midRank) {
      items[leftSize++] = items[i];
    } else {
      scratch[rightSize++] = items[i];
    }
  }
  for (int i = 0; i < rightSize; ++i)
    items[leftSize + i] = scratch[i];

  left.reset(new WNode(lo, midRank));
  left->build(items, scratch, leftSize);
  right.reset(new WNode(midRank + 1, hi));
  right->build(items + leftSize, scratch, rightSize);
}

void WNode::buildPrefixSums(const Item* items, int m) {
  prefixW.resize(m + 1);
  prefixWy.resize(m + 1);
  prefixW[0] = 0.0;
  prefixWy[0] = 0.0;
  for (int i = 0; i < m; ++i) {
    prefixW[i + 1] = prefixW[i] + items[i].w;
    prefixWy[i + 1] = prefixWy[i] + items[i].wy;
  }
}

void WNode::buildRouting(const Item* items, int m) {
  const int midRank = mid();
  leftPrefixCount.resize(m + 1);
  leftPrefixW.resize(m + 1);
  leftPrefixCount[0] = 0;
  leftPrefixW[0] = 0.0;
  // Adding the weight in the same order as the left child's prefixW makes
  // leftPrefixW[i] equal, bit for bit, to left->prefixW[leftPrefixCount[i]].
  for (int i = 0; i < m; ++i) {
    const bool routedLeft = items[i].rank <= midRank;
    leftPrefixCount[i + 1] = leftPrefixCount[i] + (routedLeft ? 1 : 0);
    leftPrefixW[i + 1] = leftPrefixW[i] + (routedLeft ? items[i].w : 0.0);
  }
}

int WNode::countLE(int l, int r, int k) const {
  int count = 0;
  const WNode* node = this;
  while (l <= r && k >= node->lo) {
    if (k >= node->hi) return count + (r - l + 1);
    const int leftL = node->leftPrefixCount[l];
    const int leftR1 = node->leftPrefixCount[r + 1];
    if (k <= node->mid()) {
      node = node->left.get();
      l = leftL;
      r = leftR1 - 1;
    } else {
      count += leftR1 - leftL;
      node = node->right.get();
      l -= leftL;
      r -= leftR1;
    }
  }
  return count;
}

double WNode::sumWLE(int l, int r, int k) const {
  return sumsLE(l, r, k).w;
}

double WNode::sumWyLE(int l, int r, int k) const {
  return sumsLE(l, r, k).wy;
}

// The recursive definition returns left(...) + right(...) with one side ending
// at once: on a right turn the whole left child comes first, on a left turn the
// empty right child's 0.0 comes last. Replaying those terms innermost first keeps
// every sum bit-identical to the recursion.
WNode::RankSums WNode::sumsLE(int l, int r, int k) const {
  double leftW[kMaxLevels];
  double leftWy[kMaxLevels];
  bool turnedRight[kMaxLevels];
  int depth = 0;
  RankSums sums{0.0, 0.0};
  const WNode* node = this;
  while (l <= r && k >= node->lo) {
    if (k >= node->hi) {
      sums = node->rangeSums(l, r);
      break;
    }
    const int leftL = node->leftPrefixCount[l];
    const int leftR1 = node->leftPrefixCount[r + 1];
    if (k <= node->mid()) {
      turnedRight[depth++] = false;
      node = node->left.get();
      l = leftL;
      r = leftR1 - 1;
    } else {
      const RankSums whole = node->left->rangeSums(leftL, leftR1 - 1);
      leftW[depth] = whole.w;
      leftWy[depth] = whole.wy;
      turnedRight[depth++] = true;
      node = node->right.get();
      l -= leftL;
      r -= leftR1;
    }
  }
  for (int i = depth - 1; i >= 0; --i) {
    if (turnedRight[i]) {
      sums.w = leftW[i] + sums.w;
      sums.wy = leftWy[i] + sums.wy;
    } else {
      sums.w = sums.w + 0.0;
      sums.wy = sums.wy + 0.0;
    }
  }
  return sums;
}
