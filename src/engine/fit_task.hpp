#pragma once

#include <armadillo>
#include <cstddef>
#include <vector>

#include "core/criterion_names.hpp"
#include "univariate/univariate_discretizer.hpp"

namespace engine {

using Criterion = CriterionKind;

inline bool isClassification(Criterion c) {
  return classifies(c);
}

// What every column of one fit is trained against, and how.
struct FitTask {
  Criterion criterion = Criterion::Gini;
  size_t numClasses = 0;
  arma::Row<size_t> labels;  // classification: one class index per sample
  arma::Row<float> targets;  // regression: one target per sample
  arma::Row<float> weights;  // one per sample; empty means every sample weighs 1
  // One entry for all columns, or one per column.
  std::vector<size_t> minLeafSize{1};
  double minGainSplit = 1e-7;
  size_t maxDepth = 0;
  size_t maxLeafNodes = 0;

  size_t sampleCount() const {
    return isClassification(criterion) ? labels.n_elem : targets.n_elem;
  }
  size_t statsWidth() const { return isClassification(criterion) ? numClasses : 2; }
  GrowthLimits limitsOf(size_t column) const {
    const size_t leaf = minLeafSize.size() == 1 ? minLeafSize[0] : minLeafSize.at(column);
    return GrowthLimits{leaf, minGainSplit, maxDepth, maxLeafNodes};
  }
  double weightOf(size_t sample) const {
    return weights.is_empty() ? 1.0 : static_cast<double>(weights[sample]);
  }
};

}  // namespace engine
