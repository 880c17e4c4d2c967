/*
 * Adds a pure virtual training call on float targets to the bin state and output methods inherited
 * from the shared base.
 */
#pragma once

#include <armadillo>
#include <cstddef>

#include "core/inner_discretizer_base.hpp"

// Training interface of every discretizer that learns from float targets.
class RegressionDiscretizer : public virtual InnerDiscretizerBase<double> {
 public:
  ~RegressionDiscretizer() override = default;
  // Unlike the class-label interface, this one takes no class count.
  virtual void Train(const arma::Mat<float>& X, arma::Col<unsigned long long>& features,
                     const arma::Row<float>& y, size_t minLeafSize, double minGainSplit,
                     size_t maxDepth, size_t maxLeafNodes,
                     const arma::Row<float>& sampleWeights) = 0;
};
