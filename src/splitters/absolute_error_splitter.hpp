#pragma once

#include <armadillo>
#include <cstddef>
#include <limits>

#include "splitters/splitter.hpp"
#include "tree/univariate_split_candidate.hpp"
#include "wavelet/wavelet_records.hpp"
#include "wavelet/wavelet_tree_mae.hpp"

// Scores a range by the weighted mean absolute deviation of its targets from
// their weighted median and predicts that median. Every score is one query on a
// wavelet tree built once over the targets in sorted feature order, so no running
// statistics are kept: stats vectors are always empty and moving a sample is free.
class AbsoluteErrorSplitter final : public Splitter<double, float> {
 public:
  // targets is a 1 x n matrix in the same order as values and weights.
  AbsoluteErrorSplitter(arma::Row<float>& values, arma::Row<float>& weights,
                        arma::Mat<float>& targets);
  ~AbsoluteErrorSplitter() override = default;

  MedianQuantileStats getMedianQuantileStats(size_t first, size_t last) const {
    return tree.quantileStatsForMedian(toPosition(first), toPosition(last));
  }

  UnivariateSplitCandidate makeRoot() override;
  float predict(const UnivariateSplitCandidate& c) override;

  double score(const Stats& /*stats*/, size_t first, size_t last) override {
    return getMedianQuantileStats(first, last).meanAbsError;
  }
  double score(const UnivariateSplitCandidate& c) override {
    return score(emptyStats, c.start, c.end);
  }

  const Stats& getStats(const UnivariateSplitCandidate& /*c*/) override { return emptyStats; }
  void moveSample(Stats& /*from*/, Stats& /*to*/, size_t /*p*/) override {}

  bool findBestSplit(UnivariateSplitCandidate& c, size_t minLeafSize) override {
    return searchBestSplit(*this, c, minLeafSize);
  }

  const arma::Mat<float>* targets;
  WaveletTreeMAE tree;
  Stats emptyStats;

 private:
  // The tree holds at most 2^31-1 positions; anything beyond becomes an invalid
  // position and so a neutral answer rather than a wrapped-around one.
  static int toPosition(size_t p) {
    return p <= static_cast<size_t>(std::numeric_limits<int>::max()) ? static_cast<int>(p) : -1;
  }
};
