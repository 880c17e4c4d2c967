/*
 * Bundles the arguments of one training call, so that a test can build a valid call from a feature
 * column and its targets, change single fields and run it.
 */
#pragma once

#include <armadillo>
#include <cstddef>
#include <vector>

#include "core/classification_discretizer.hpp"
#include "core/regression_discretizer.hpp"

// Arguments of one training call, with the library's defaults for the limits.
template <typename Y>
struct TrainingCall {
  arma::Mat<float> X;
  arma::Col<unsigned long long> features = {0};
  arma::Row<Y> y;
  size_t numClasses = 2;
  arma::Row<float> sampleWeights;
  size_t minLeafSize = 1;
  double minGainSplit = 1e-7;
  size_t maxDepth = 0;
  size_t maxLeafNodes = 0;

  TrainingCall(const std::vector<float>& feature, const std::vector<Y>& targets,
               const std::vector<float>& weights = {})
      : X(arma::Row<float>(feature)), y(targets), sampleWeights(weights) {}

  // Members of a class template are compiled only when used, so each target type needs just the
  // overload it calls to match.
  void on(ClassificationDiscretizer& d) {
    d.Train(X, features, y, numClasses, minLeafSize, minGainSplit, maxDepth, maxLeafNodes,
            sampleWeights);
  }
  void on(RegressionDiscretizer& d) {
    d.Train(X, features, y, minLeafSize, minGainSplit, maxDepth, maxLeafNodes, sampleWeights);
  }
};

using ClassTraining = TrainingCall<size_t>;
using RegressionTraining = TrainingCall<float>;
