#pragma once

#include <armadillo>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "categorical/categorical_discretizer.hpp"
#include "core/regression_discretizer.hpp"

// Categorical bins learnt from float targets; criterion 2 is squared error, 4
// absolute error.
class CategoricalRegressionDiscretizer : public CategoricalDiscretizer<double, float>,
                                         public RegressionDiscretizer {
 public:
  CategoricalRegressionDiscretizer() = default;
  explicit CategoricalRegressionDiscretizer(int32_t criterion) : criterion(criterion) {}

  void transform(const arma::Mat<float>& X, arma::Row<size_t>& out) const override {
    CategoricalDiscretizer::transform(X, out);
  }
  size_t routeToBin(const std::vector<float>& featureValues) const override {
    return CategoricalDiscretizer::routeToBin(featureValues);
  }
  ~CategoricalRegressionDiscretizer() override = default;

  // Every argument is checked before anything is replaced, so a rejected call
  // leaves a trained object exactly as it was.
  void Train(const arma::Mat<float>& X, arma::Col<unsigned long long>& features,
             const arma::Row<float>& y, size_t minLeafSize, double minGainSplit, size_t maxDepth,
             size_t maxLeafNodes, const arma::Row<float>& sampleWeights) override;

  int32_t criterion = 2;
};
