#pragma once

#include <armadillo>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "categorical/categorical_discretizer.hpp"
#include "core/classification_discretizer.hpp"

// Categorical bins learnt from class labels; criterion 0 is entropy, 1 Gini.
class CategoricalClassificationDiscretizer : public CategoricalDiscretizer<double, unsigned long>,
                                             public ClassificationDiscretizer {
 public:
  CategoricalClassificationDiscretizer() = default;
  explicit CategoricalClassificationDiscretizer(int32_t criterion) : criterion(criterion) {}

  void transform(const arma::Mat<float>& X, arma::Row<size_t>& out) const override {
    CategoricalDiscretizer::transform(X, out);
  }
  size_t routeToBin(const std::vector<float>& featureValues) const override {
    return CategoricalDiscretizer::routeToBin(featureValues);
  }
  ~CategoricalClassificationDiscretizer() override = default;

  // Every argument is checked before anything is replaced, so a rejected call
  // leaves a trained object exactly as it was.
  void Train(const arma::Mat<float>& X, arma::Col<unsigned long long>& features,
             const arma::Row<size_t>& y, size_t numClasses, size_t minLeafSize, double minGainSplit,
             size_t maxDepth, size_t maxLeafNodes, const arma::Row<float>& sampleWeights) override;

  int32_t criterion = 1;
};
