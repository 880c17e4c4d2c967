#pragma once

#include <cstddef>
#include <cstdint>

#include "wavelet/median_path.hpp"
#include "wavelet/wavelet_range_agg.hpp"
#include "wavelet/wavelet_records.hpp"
#include "wavelet/wavelet_tree_mae.hpp"

// quantileStatsForMedian of one side of a boundary j that moves forward one position at a time:
// the range [fixed, j - 1] (kLeft) or [j, fixed] (kRight). Answers are the tree's bit for bit:
// its descent is replayed on the very routing prefixes it would read, kept along the median's
// path rather than looked up, since a prefix at j + 1 is the one at j continued over element j
// (the same addition the tree's running sum made, in the same order) and the prefixes at the
// fixed end never change. A step updates the nodes of the path that element j falls in, which
// for a rank far from the median are the first few; an answer runs the descent on the kept
// prefixes, looking up only the nodes where the median's path turned elsewhere since. So a
// side costs O(1) expected per step and O(levels) per answer, without the cold look-ups a
// query makes per level.
//
// It reads the tree's levels (building nodes as a query would), so one sweep, like one query,
// runs at a time per tree.
class MedianSweep {
 public:
  enum class Side { kLeft, kRight };

  // weights and values are the tree's input, in its order; the range starts at boundary j.
  MedianSweep(const WaveletTreeMAE& tree, const float* weights, const float* values, Side side,
              int fixed, int j);

  int boundary() const { return j_; }
  // j -> j + 1: element j joins the left range, or leaves the right one.
  void advance();
  MedianQuantileStats stats();

 private:
  // A routing prefix (RoutingPrefix), unpacked.
  struct Prefix {
    int count;
    double w;
    double wy;
  };
  // A node of the median's path and its routing prefixes at both ends of the range.
  struct Node {
    int lo;
    int hi;
    int mid;
    bool right;  // the path's turn at it
    Prefix fixed;
    Prefix moving;
  };

  void enterNode(int depth, int lo, int hi, int start, int end1);

  const WaveletTreeMAE& tree_;
  const WaveletRangeAgg* agg_;  // null for a tree of nothing
  const int* ranks_;
  const float* weights_;
  const float* values_;
  bool left_;
  int fixed_;
  int j_;
  int known_ = 0;  // nodes 0..known_-1 of the path hold current prefixes
  Node path_[WaveletRangeAgg::kMaxLevels];
};
