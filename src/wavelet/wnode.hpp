#pragma once

#include <memory>
#include <vector>

// One node of the wavelet tree: the subsequence, in input order, of the elements
// whose value rank lies in lo..hi. Routing to the children is stored as integer
// prefix counts instead of bit vectors. A range l..r of node positions maps to
// leftPrefixCount[l]..leftPrefixCount[r+1]-1 in `left` and to
// l-leftPrefixCount[l]..r-leftPrefixCount[r+1] in `right`, because each child
// keeps the input order.
struct WNode {
  // Bands of at most 2^31-1 ranks reach a leaf within 31 halvings.
  static constexpr int kMaxLevels = 32;

  // Weight and weight*value of the elements selected by one query.
  struct RankSums {
    double w;
    double wy;
  };

  int lo = 0;
  int hi = -1;
  std::vector<int> leftPrefixCount;  // internal nodes only
  std::vector<double> leftPrefixW;   // internal nodes only
  std::vector<double> prefixW;
  std::vector<double> prefixWy;
  std::unique_ptr<WNode> left;
  std::unique_ptr<WNode> right;

  // ranks, weights and weightedValues have one entry per element, in input order.
  WNode(const std::vector<int>& ranks, const std::vector<double>& weights,
        const std::vector<double>& weightedValues, int lo, int hi);

  int mid() const { return (hi - lo) / 2 + lo; }
  bool isLeaf() const { return lo == hi; }

  // Queries on node positions l..r (l > r is an empty range) for ranks <= k.
  int countLE(int l, int r, int k) const;
  double sumWLE(int l, int r, int k) const;
  double sumWyLE(int l, int r, int k) const;
  RankSums sumsLE(int l, int r, int k) const;

  // Weight and weight*value of node positions l..r; zero for an empty range.
  RankSums rangeSums(int l, int r) const {
    if (l > r) return {0.0, 0.0};
    return {prefixW[r + 1] - prefixW[l], prefixWy[r + 1] - prefixWy[l]};
  }

 private:
  struct Item {
    int rank;
    double w;
    double wy;
  };

  WNode(int lo, int hi) : lo(lo), hi(hi) {}
  void build(Item* items, Item* scratch, int m);
  void buildPrefixSums(const Item* items, int m);
  void buildRouting(const Item* items, int m);
};
