#pragma once

#include <armadillo>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "categorical/categorical_splitter.hpp"
#include "categorical/side_median.hpp"
#include "categorical/target_order.hpp"

// Scores targets by squared error (criterion 2) or by absolute error around the
// weighted median (criterion 4). Keeps no caches. Source as in CategoricalSplitter.
template <typename Source>
class BasicCategoricalRegressionSplitter : public CategoricalSplitter<double, float, Source> {
 public:
  using Base = CategoricalSplitter<double, float, Source>;

  BasicCategoricalRegressionSplitter(Source indicators, const arma::Row<float>& weights,
                                     const std::vector<size_t>& featureIndices,
                                     const arma::Row<float>& y, int criterion)
      : Base(indicators, weights, featureIndices, y), criterion(criterion), targetOrder(y, weights) {}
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
  // Criterion::absoluteError of a list of positive total weight, through the
  // shared target order when the list allows one.
  double absoluteErrorOf(const std::vector<size_t>& samples, double total);
  // No weight negative or NaN: the sorting computation then reads as a walk in
  // target order. Reads unchecked.
  bool plainWeights(const std::vector<size_t>& samples) const;
  // Squared-error sums of both sides of every candidate, from one pass over the node.
  bool splitBySquaredError(CategoricalSplitCandidate& c, size_t minLeafSize, double parentScore,
                           double totalWeight) const;
  // Puts the node's samples in target order once and feeds every side its targets
  // in that order, which is the order its own sorted list would have.
  bool splitByAbsoluteError(CategoricalSplitCandidate& c, size_t minLeafSize, double parentScore,
                            double totalWeight);
  // Lists each candidate's side targets and sorts them: for nodes with a NaN
  // target or a negative or NaN weight, whose sides the sorting computation
  // treats in ways a shared order cannot follow.
  bool splitByAbsoluteErrorLists(CategoricalSplitCandidate& c, size_t minLeafSize,
                                 double parentScore, double totalWeight) const;

  // One sample of a node walked in target order: bit k of inEntries says on which
  // side of feature entry k it lies.
  struct WalkStep {
    float target;
    float weight;
    uint64_t inEntries;
  };
  static constexpr size_t kMaxMaskedEntries = 64;

  TargetOrder targetOrder;
  std::vector<uint64_t> entryMasks;
  std::vector<WalkStep> walk;
  std::vector<SideMedian> sideMedians;
};

// The splitter behind Discretizers: indicators read from a float matrix.
using CategoricalRegressionSplitter = BasicCategoricalRegressionSplitter<IndicatorMatrix>;
