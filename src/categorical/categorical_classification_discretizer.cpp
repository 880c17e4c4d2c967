/*
 * Trains a categorical binning tree on class labels. Train first checks its arguments without
 * changing the object, then stores the feature indices and builds a splitter over the data, which
 * the inherited buildTree and processLeaves use in turn.
 */
#include "categorical/categorical_classification_discretizer.hpp"

#include <stdexcept>

#include "categorical/categorical_classification_splitter.hpp"
#include "categorical/training_checks.hpp"

namespace {

// The splitter uses labels directly as indices into its count tables, so with numClasses 3 a label
// of 3 would fall outside them.
void requireLabelsBelow(const arma::Row<size_t>& y, size_t numClasses) {
  for (const size_t label : y) {
    if (label >= numClasses) throw std::invalid_argument("y contains a label >= numClasses");
  }
}

}  // namespace

void CategoricalClassificationDiscretizer::Train(const arma::Mat<float>& X,
                                                 arma::Col<unsigned long long>& features,
                                                 const arma::Row<size_t>& y, size_t numClasses,
                                                 size_t minLeafSize, double minGainSplit,
                                                 size_t maxDepth, size_t maxLeafNodes,
                                                 const arma::Row<float>& sampleWeights) {
  requireOneTargetPerSample(y.n_elem, X);
  if (numClasses < 2) throw std::invalid_argument("numClasses must be >= 2");
  requireFeaturesInRange(features, X);
  requireLabelsBelow(y, numClasses);
  requireWeightsPerSample(sampleWeights, X);
  if (criterion != 0 && criterion != 1) {
    throw std::invalid_argument("CategoricalClassificationSplitter requires Gini or Entropy");
  }

  featureIndices = toFeatureIndices(features);
  // `weights` may refer to this row when no sample weights are given, so it must live as long as
  // the splitter.
  arma::Row<float> ones;
  const arma::Row<float>& weights = effectiveWeights(sampleWeights, X, ones);
  CategoricalClassificationSplitter splitter(X, weights, featureIndices, y, numClasses, criterion);
  buildTree(splitter, minLeafSize, minGainSplit, maxDepth, maxLeafNodes);
  processLeaves(splitter);
}
