#pragma once

#include <armadillo>
#include <cstddef>

#include "splitters/classification_splitter.hpp"
#include "splitters/criterion.hpp"
#include "tree/univariate_split_candidate.hpp"

class GiniSplitter final : public ClassificationSplitter {
 public:
  GiniSplitter(arma::Row<float>& values, arma::Row<float>& weights,
               arma::Row<unsigned long>& labels, size_t numClasses)
      : ClassificationSplitter(values, weights, labels, numClasses) {}
  ~GiniSplitter() override = default;

  double score(const Stats& stats, size_t, size_t) override { return gini(stats); }
  double score(const UnivariateSplitCandidate& c) override {
    return score(getStats(c), c.start, c.end);
  }
  bool findBestSplit(UnivariateSplitCandidate& c, size_t minLeafSize) override {
    return searchBestSplit(*this, c, minLeafSize);
  }

  // Criterion::gini(stats, sum of stats), inline for the boundary walk. Each share is divided
  // once and squared, which rounds exactly like dividing twice.
  static double gini(const Stats& stats) {
    const double total = totalWeight(stats);
    if (total <= 0.0) return 0.0;
    if (stats.empty()) return 1.0;
    double sumOfSquares = 0.0;
    for (const double w : stats) {
      const double share = w / total;
      sumOfSquares += share * share;
    }
    return 1.0 - sumOfSquares;
  }
};
