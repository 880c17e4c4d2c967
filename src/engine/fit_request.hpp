#pragma once

#include <cstddef>
#include <vector>

#include "core/criterion_names.hpp"
#include "engine/scorecard/column_constraints.hpp"
#include "univariate/univariate_discretizer.hpp"

namespace engine {

using Criterion = CriterionKind;

inline bool isClassification(Criterion c) {
  return classifies(c);
}

// How every column of one fit is grown, apart from the target: the one shape every door of the
// engine fills (the in-memory fit, the histogram fit, the constrained fit, the fit from merged
// statistics).
struct FitRequest {
  Criterion criterion = Criterion::Gini;
  size_t numClasses = 0;
  // One entry for all columns, or one per column.
  std::vector<size_t> minLeafSize{1};
  double minGainSplit = 1e-7;
  size_t maxDepth = 0;
  size_t maxLeafNodes = 0;
  // 0: numeric columns are sorted (exact); otherwise each is first summed into at most this many
  // prebins and its tree grows on those sums. Categorical columns are always exact.
  size_t maxHistBins = 0;
  // Empty: every column gets its plain tree. Otherwise one entry per column: the tree grows the
  // prebins (minLeafSize and maxLeafNodes limit them) that are then grouped under the entry.
  std::vector<ColumnConstraints> constraints;

  bool grouped() const { return !constraints.empty(); }
  size_t statsWidth() const { return isClassification(criterion) ? numClasses : 2; }
  GrowthLimits limitsOf(size_t column) const {
    const size_t leaf = minLeafSize.size() == 1 ? minLeafSize[0] : minLeafSize.at(column);
    return GrowthLimits{leaf, minGainSplit, maxDepth, maxLeafNodes};
  }
};

// Throws std::invalid_argument naming the setting unless the request can fit `columns` columns.
void checkFitRequest(const FitRequest& request, size_t columns);

}  // namespace engine
