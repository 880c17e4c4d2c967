/*
 * Adds a pure virtual training call on integer class labels to the bin state and output methods
 * inherited from the shared base.
 */
#pragma once

#include <armadillo>
#include <cstddef>

#include "core/inner_discretizer_base.hpp"

// Training interface of every discretizer that learns from class labels.
class ClassificationDiscretizer : public virtual InnerDiscretizerBase<double> {
 public:
  ~ClassificationDiscretizer() override = default;
  // features is a non-const reference, so an implementation may change the caller's vector.
  virtual void Train(const arma::Mat<float>& X, arma::Col<unsigned long long>& features,
                     const arma::Row<size_t>& y, size_t numClasses, size_t minLeafSize,
                     double minGainSplit, size_t maxDepth, size_t maxLeafNodes,
                     const arma::Row<float>& sampleWeights) = 0;
};
