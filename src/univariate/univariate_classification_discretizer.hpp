/*
 * Trains a one-feature classification tree and bins values through it. Both training entry points
 * check their arguments first, then sort the column and fit inside replaceModel, so a throw at any
 * stage leaves the earlier model in place. Fitting splits the samples in two: missing ones are
 * summed into per-class weights for the last bin, and finite ones go, in sorted order, through the
 * splitter that grows the tree.
 */
#pragma once

#include <armadillo>
#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/classification_discretizer.hpp"
#include "univariate/univariate_discretizer.hpp"

// S is the split criterion: GiniSplitter or EntropySplitter.
template <typename S>
class UnivariateClassificationDiscretizer : public UnivariateDiscretizer<double, unsigned long>,
                                            public ClassificationDiscretizer {
 public:
  ~UnivariateClassificationDiscretizer() override = default;

  // The qualified call bypasses virtual dispatch; an unqualified one would recurse into this
  // override.
  void transform(const arma::Mat<float>& X, arma::Row<size_t>& out) const override {
    UnivariateDiscretizer::transform(X, out);
  }

  size_t routeToBin(const std::vector<float>& featureValues) const override {
    return UnivariateDiscretizer::routeToBin(featureValues);
  }

  void Train(const arma::Mat<float>& X, arma::Col<unsigned long long>& features,
             const arma::Row<size_t>& y, size_t numClasses, size_t minLeafSize, double minGainSplit,
             size_t maxDepth, size_t maxLeafNodes, const arma::Row<float>& sampleWeights) override {
    const size_t feature = checkTrainingArguments(X, features, y.n_elem, sampleWeights);
    checkLabels(y, numClasses);
    const GrowthLimits limits{minLeafSize, minGainSplit, maxDepth, maxLeafNodes};
    replaceModel([&] { fit(sortFeature(X, feature), y, numClasses, limits, sampleWeights); });
  }

  // Train on one column read in place: sample p's value is first[p * stride], for y.n_elem
  // samples. The column takes feature index 0.
  void TrainColumn(const float* first, size_t stride, const arma::Row<size_t>& y, size_t numClasses,
                   const GrowthLimits& limits, const arma::Row<float>& sampleWeights) {
    checkColumnArguments(y.n_elem, sampleWeights);
    checkLabels(y, numClasses, parallel);
    replaceModel(
        [&] {
          fit(sortColumn(first, y.n_elem, stride, 0, parallel), y, numClasses, limits,
              sampleWeights);
        });
  }

 private:
  // Labels index the class-weight statistics directly. In parts on the threads lent, if any:
  // the test is order-free.
  static void checkLabels(const arma::Row<size_t>& y, size_t numClasses,
                          const Parallel* parallel = nullptr) {
    const size_t* label = y.memptr();
    const bool outOfRange = anyInParts(parallel, y.n_elem, [&](size_t begin, size_t end) {
      bool found = false;
      for (size_t i = begin; i < end; ++i)
        found |= label[i] >= numClasses;
      return found;
    });
    if (outOfRange) throw std::invalid_argument("y contains a label >= numClasses");
  }

  // Missing samples are recorded first because processLeaves later appends their statistics as the
  // last bin.
  void fit(SortedFeature sorted, const arma::Row<size_t>& y, size_t numClasses,
           const GrowthLimits& limits, const arma::Row<float>& sampleWeights) {
    recordMissing(sorted, y, numClasses, sampleWeights);
    // With no finite value there is no tree to grow: the model keeps the cleared state
    // replaceModel gave it, plus the missing statistics.
    if (sorted.samples.order.is_empty()) return;

    arma::Col<unsigned long long>& finiteOrder = sorted.samples.order;
    arma::Row<float> weights = orderSampleWeights(finiteOrder, sampleWeights, parallel);
    const size_t n = finiteOrder.n_elem;
    // Labels reuse the sort's spare slots when they fit, so sorted must outlive the splitter's
    // search. The sort for positions beyond 32 bits leaves no spare, and the labels then get their
    // own memory.
    auto labels = arrayIn<arma::Row<unsigned long>>(sorted.samples.room<unsigned long>(0, n), n);
    gatherInOrder(finiteOrder, y.memptr(), labels.memptr(), parallel);

    S splitter(sorted.samples.values, weights, labels, numClasses, parallel);
    // The spare room is released before the labels that may lie in it, so nothing may read labels
    // once the tree is grown.
    growAndProcess(splitter, std::move(finiteOrder), limits, sorted.samples.spare,
                   sorted.samples.values, weights, labels);
  }

  void recordMissing(SortedFeature& sorted, const arma::Row<size_t>& y, size_t numClasses,
                     const arma::Row<float>& sampleWeights) {
    // Indexing by label is in bounds because checkLabels ran earlier. Missing samples labelled 1,
    // 1, 0 with weights 0.5, 2, 1 and three classes give {1, 2.5, 0}, total 3.5.
    std::vector<double> classWeights(numClasses, 0.0);
    double totalWeight = 0.0;
    forEachMissingSample(sorted, sampleWeights, [&](size_t sample, double w) {
      classWeights[y[sample]] += w;
      totalWeight += w;
    });
    recordMissingSamples(sorted.featureIndex, std::move(classWeights), totalWeight,
                         std::move(sorted.samples.missing));
  }
};
