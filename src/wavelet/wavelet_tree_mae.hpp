#pragma once

#include <armadillo>
#include <cstddef>
#include <memory>
#include <vector>

#include "wavelet/wavelet_range_agg.hpp"
#include "wavelet/wavelet_records.hpp"

// Weighted median and weighted mean absolute deviation of any contiguous range
// of a fixed sequence of weighted values, each in time logarithmic in the number
// of distinct values. The sequence is fixed at construction; the tree's nodes are
// built by the first query that reaches them (see WaveletRangeAgg), so one
// structure serves one thread at a time. Ranges are inclusive positions; an
// invalid range, an empty structure or a non-positive weight gives a neutral
// answer (0, -1 or an all-zero record) instead of an error.
struct MedianPath;

class WaveletTreeMAE {
 public:
  WaveletTreeMAE(const arma::Row<float>& arr, const arma::Row<float>& weights);

  // Positions are int: longer sequences are refused before anything is built.
  static void checkSize(size_t length);

  bool range_ok(int l, int r) const { return 0 <= l && l <= r && r < n; }
  int last_rank_strict_lt(double x) const;
  int last_rank_le(double x) const;

  double sumW(int l, int r) const;
  double sum_all(int l, int r) const;
  // Weight and weight*value of the elements of l..r with ranks <= k.
  RankSums sumsLE(int l, int r, int k) const;

  MedianQuantileStats quantileStatsForMedian(int l, int r) const;
  // quantileStatsForMedian of l..r (a valid range of positive weight `total`) from its
  // descent: the weighted median rank k it reached (-1: none) and the nodes it passed.
  MedianQuantileStats statsOnPath(int l, int r, double total, int k, const MedianPath& path) const;

  int getSigma() const { return sigma; }
  int getN() const { return n; }
  const std::vector<float>& getUniqueValues() const { return uniqueValues; }
  // Rank of each element's value, clamped into 0..sigma-1; empty when nothing was built.
  const std::vector<int>& getRanks() const { return ranks; }

 private:
  // Follows the tree's descents incrementally, reading its levels and prefix sums.
  friend class MedianSweep;

  int sigma = 0;
  int n = 0;
  std::vector<float> uniqueValues;
  std::vector<int> ranks;
  std::vector<int> rankStarts;  // per rank, the elements below it; handed to the tree when known
  bool valuesAreRanks = false;  // every value is its rank's distinct value, bit for bit
  // Also the root's prefix sums of the tree, which borrows them.
  std::vector<double> prefixWy;
  std::vector<double> prefixW;  // empty when every weight is 1

  double weightBefore(int p) const { return prefixW.empty() ? p : prefixW[p]; }
  std::unique_ptr<WaveletRangeAgg> agg;

  void collectDistinctValues(const float* values);
  void buildPrefixSums(const float* values, const float* weights);
  void buildTree(const float* values, const float* weights);

  double meanAbsErrorWithTotal(int l, int r, double m, double total) const;
};
