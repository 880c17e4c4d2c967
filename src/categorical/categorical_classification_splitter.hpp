#pragma once

#include <armadillo>
#include <cstddef>
#include <vector>

#include "categorical/categorical_splitter.hpp"
#include "categorical/node_sides.hpp"

// Scores weighted class counts with entropy (criterion 0) or Gini (criterion 1).
// Keeps no caches: every call recounts its sample list. Source as in
// CategoricalSplitter.
template <typename Source>
class BasicCategoricalClassificationSplitter
    : public CategoricalSplitter<double, unsigned long, Source> {
 public:
  using Base = CategoricalSplitter<double, unsigned long, Source>;

  BasicCategoricalClassificationSplitter(Source indicators, const arma::Row<float>& weights,
                                         const std::vector<size_t>& featureIndices,
                                         const arma::Row<unsigned long>& y, size_t numClasses,
                                         int criterion)
      : Base(indicators, weights, featureIndices, y),
        numClasses(numClasses),
        criterion(criterion) {}
  ~BasicCategoricalClassificationSplitter() override = default;

  unsigned long predict(const std::vector<size_t>& samples) override;
  double score(const std::vector<size_t>& samples) override;
  std::vector<double> statsForSamples(const std::vector<size_t>& samples) override;

  std::vector<double> classCounts(const std::vector<size_t>& samples) const;

  size_t numClasses;
  int criterion;

 protected:
  // Class counts of both sides of every candidate, from one pass over the node.
  bool splitOnBestFeature(CategoricalSplitCandidate& c, size_t minLeafSize, double parentScore,
                          double totalWeight) override;

 private:
  double criterionOf(const std::vector<double>& counts, double total) const;
  // Class counts of every side of `sides`, the count of class k on side `slot`
  // at k * slotCount() + slot.
  std::vector<double> tallyClassCounts(NodeSides<Source>& sides, double totalWeight) const;
};

// The splitter behind Discretizers: indicators read from a float matrix.
using CategoricalClassificationSplitter = BasicCategoricalClassificationSplitter<IndicatorMatrix>;
