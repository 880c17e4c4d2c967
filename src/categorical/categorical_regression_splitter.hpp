#pragma once

#include <armadillo>
#include <cstddef>
#include <vector>

#include "categorical/categorical_splitter.hpp"

// Scores targets by squared error (criterion 2) or by absolute error around the
// weighted median (criterion 4). Keeps no caches. Source as in CategoricalSplitter.
template <typename Source>
class BasicCategoricalRegressionSplitter : public CategoricalSplitter<double, float, Source> {
 public:
  using Base = CategoricalSplitter<double, float, Source>;

  BasicCategoricalRegressionSplitter(Source indicators, const arma::Row<float>& weights,
                                     const std::vector<size_t>& featureIndices,
                                     const arma::Row<float>& y, int criterion)
      : Base(indicators, weights, featureIndices, y), criterion(criterion) {}
  ~BasicCategoricalRegressionSplitter() override = default;

  float predict(const std::vector<size_t>& samples) override;
  double score(const std::vector<size_t>& samples) override;
  std::vector<double> statsForSamples(const std::vector<size_t>& samples) override;

  std::vector<float> wsForSamples(const std::vector<size_t>& samples) const;
  std::vector<float> ysForSamples(const std::vector<size_t>& samples) const;

  int criterion;

 protected:
  bool splitOnBestFeature(CategoricalSplitCandidate& c, size_t minLeafSize, double parentScore,
                          double totalWeight) override;

 private:
  std::vector<double> squaredErrorSums(const std::vector<size_t>& samples) const;
  // Squared-error sums of both sides of every candidate, from one pass over the node.
  bool splitBySquaredError(CategoricalSplitCandidate& c, size_t minLeafSize, double parentScore,
                           double totalWeight) const;
  // Lists each candidate's side targets and weights into buffers reused across
  // candidates; sorting them dominates.
  bool splitByAbsoluteError(CategoricalSplitCandidate& c, size_t minLeafSize, double parentScore,
                            double totalWeight) const;
};

// The splitter behind Discretizers: indicators read from a float matrix.
using CategoricalRegressionSplitter = BasicCategoricalRegressionSplitter<IndicatorMatrix>;
