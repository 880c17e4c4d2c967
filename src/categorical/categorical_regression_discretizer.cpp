/*
 * Trains categorical bins for float targets: the arguments are checked, a splitter over the matrix
 * is built, the chain is grown and its leaves become bins. Growth must come before leaf
 * processing, which throws unless the tree status is 1.
 */
#include "categorical/categorical_regression_discretizer.hpp"

#include <stdexcept>

#include "categorical/categorical_regression_splitter.hpp"
#include "categorical/training_checks.hpp"

void CategoricalRegressionDiscretizer::Train(const arma::Mat<float>& X,
                                             arma::Col<unsigned long long>& features,
                                             const arma::Row<float>& y, size_t minLeafSize,
                                             double minGainSplit, size_t maxDepth,
                                             size_t maxLeafNodes,
                                             const arma::Row<float>& sampleWeights) {
  requireOneTargetPerSample(y.n_elem, X);
  requireFeaturesInRange(features, X);
  requireWeightsPerSample(sampleWeights, X);
  // Checked up front because the splitter's constructor accepts any criterion and throws only once
  // it scores, by which time buildTree has already cleared the previous bins.
  if (criterion != 2 && criterion != 4) {
    throw std::invalid_argument(
        "CategoricalRegressionSplitter requires SquaredError or AbsoluteError");
  }

  featureIndices = toFeatureIndices(features);
  arma::Row<float> ones;
  const arma::Row<float>& weights = effectiveWeights(sampleWeights, X, ones);
  CategoricalRegressionSplitter splitter(X, weights, featureIndices, y, criterion);
  buildTree(splitter, minLeafSize, minGainSplit, maxDepth, maxLeafNodes);
  processLeaves(splitter);
}
