#pragma once

#include <armadillo>
#include <cmath>
#include <cstddef>

#include "splitters/classification_splitter.hpp"
#include "splitters/criterion.hpp"
#include "tree/univariate_split_candidate.hpp"

class EntropySplitter final : public ClassificationSplitter {
 public:
  EntropySplitter(arma::Row<float>& values, arma::Row<float>& weights,
                  arma::Row<unsigned long>& labels, size_t numClasses)
      : ClassificationSplitter(values, weights, labels, numClasses) {}
  ~EntropySplitter() override = default;

  double score(const Stats& stats, size_t, size_t) override { return entropy(stats); }
  double score(const UnivariateSplitCandidate& c) override {
    return score(getStats(c), c.start, c.end);
  }
  bool findBestSplit(UnivariateSplitCandidate& c, size_t minLeafSize) override {
    return searchBestSplit(*this, c, minLeafSize);
  }

  // Criterion::entropy(stats, sum of stats), inline for the boundary walk.
  static double entropy(const Stats& stats) {
    const double total = totalWeight(stats);
    if (total <= 0.0 || stats.empty()) return 0.0;
    double bits = 0.0;
    for (const double w : stats) {
      if (w <= 0.0) continue;
      const double share = w / total;
      bits -= std::log2(share) * share;
    }
    return bits;
  }
};
