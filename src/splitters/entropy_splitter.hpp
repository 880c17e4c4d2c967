#pragma once

#include <armadillo>
#include <cstddef>

#include "splitters/classification_splitter.hpp"
#include "splitters/criterion.hpp"

class EntropySplitter final : public ClassificationSplitter {
 public:
  EntropySplitter(arma::Row<float>& values, arma::Row<float>& weights,
               arma::Row<unsigned long>& labels, size_t numClasses)
      : ClassificationSplitter(values, weights, labels, numClasses) {}
  ~EntropySplitter() override = default;

  double score(const Stats& stats, size_t, size_t) override {
    return Criterion::entropy(stats, totalWeight(stats));
  }
  double score(const UnivariateSplitCandidate& c) override {
    return score(getStats(c), c.start, c.end);
  }
  bool findBestSplit(UnivariateSplitCandidate& c, size_t minLeafSize) override {
    return searchBestSplit(*this, c, minLeafSize);
  }
};
