#pragma once

#include <armadillo>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/regression_discretizer.hpp"
#include "univariate/univariate_discretizer.hpp"

// S is the split criterion: SquaredErrorSplitter or AbsoluteErrorSplitter, both built from the
// sorted values, weights and a 1 x n matrix of targets.
template <typename S>
class UnivariateRegressionDiscretizer : public UnivariateDiscretizer<double, float>,
                                        public RegressionDiscretizer {
 public:
  ~UnivariateRegressionDiscretizer() override = default;

  void transform(const arma::Mat<float>& X, arma::Row<size_t>& out) const override {
    UnivariateDiscretizer::transform(X, out);
  }

  size_t routeToBin(const std::vector<float>& featureValues) const override {
    return UnivariateDiscretizer::routeToBin(featureValues);
  }

  void Train(const arma::Mat<float>& X, arma::Col<unsigned long long>& features,
             const arma::Row<float>& y, size_t minLeafSize, double minGainSplit, size_t maxDepth,
             size_t maxLeafNodes, const arma::Row<float>& sampleWeights) override {
    const size_t feature = checkTrainingArguments(X, features, y.n_elem, sampleWeights);
    const GrowthLimits limits{minLeafSize, minGainSplit, maxDepth, maxLeafNodes};
    // The splitter is built inside: if it refuses the data (too many samples for its index
    // type), the previous model is restored.
    replaceModel([&] { fit(sortFeature(X, feature), y, limits, sampleWeights); });
  }

  // Train on one column read in place: sample p's value is first[p * stride], for y.n_elem
  // samples. The column takes feature index 0.
  void TrainColumn(const float* first, size_t stride, const arma::Row<float>& y,
                   const GrowthLimits& limits, const arma::Row<float>& sampleWeights) {
    checkColumnArguments(y.n_elem, sampleWeights);
    replaceModel([&] {
      fit(sortColumn(first, y.n_elem, stride, 0, parallel), y, limits, sampleWeights);
    });
  }

 private:
  void fit(SortedFeature sorted, const arma::Row<float>& y, const GrowthLimits& limits,
           const arma::Row<float>& sampleWeights) {
    recordMissing(sorted, y, sampleWeights);
    if (sorted.samples.order.is_empty()) return;

    arma::Col<unsigned long long>& finiteOrder = sorted.samples.order;
    const size_t n = finiteOrder.n_elem;
    auto weights = arrayIn<arma::Row<float>>(sorted.samples.room<float>(n, n), n);
    orderSampleWeights(finiteOrder, sampleWeights, weights, parallel);
    float* targetRoom = sorted.samples.room<float>(0, n);
    arma::Mat<float> targets = targetRoom == nullptr
                                   ? arma::Mat<float>(1, n, arma::fill::none)
                                   : arma::Mat<float>(targetRoom, 1, n, false, false);
    gatherInOrder(finiteOrder, y.memptr(), targets.memptr(), parallel);

    S splitter = splitterOn(sorted.samples.values, weights, targets);
    growAndProcess(splitter, std::move(finiteOrder), limits, sorted.samples.spare,
                   sorted.samples.values, weights, targets);
  }

  // The splitter, handed the threads lent when it takes them to check its inputs.
  S splitterOn(arma::Row<float>& values, arma::Row<float>& weights, arma::Mat<float>& targets) {
    if constexpr (std::is_constructible_v<S, arma::Row<float>&, arma::Row<float>&,
                                          arma::Mat<float>&, const Parallel*>) {
      return S(values, weights, targets, parallel);
    } else {
      return S(values, weights, targets);
    }
  }

  void recordMissing(SortedFeature& sorted, const arma::Row<float>& y,
                     const arma::Row<float>& sampleWeights) {
    double sumWy = 0.0;
    double sumWyy = 0.0;
    double totalWeight = 0.0;
    forEachMissingSample(sorted, sampleWeights, [&](size_t sample, double w) {
      const double target = y[sample];
      sumWy += w * target;
      sumWyy += (w * target) * target;
      totalWeight += w;
    });
    recordMissingSamples(sorted.featureIndex, {sumWy, sumWyy}, totalWeight,
                         std::move(sorted.samples.missing));
  }
};
