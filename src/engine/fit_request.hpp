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

// How a categorical column's categories are grouped. Chain: a chain of indicator splits, one
// category peeled off per split (the bins of the Discretizers categorical classes on the
// one-hot matrix). Rate: the categories ordered by their weighted event rate (binary target)
// or mean target (squared error), rare ones shrunk toward the column's rate, then the exact
// tree grown over that order as over a numeric column.
enum class CategoricalMethod { Chain, Rate };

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
  CategoricalMethod categorical = CategoricalMethod::Chain;
  // Rate order: a category of fewer rows than this has its rate shrunk toward the column's.
  // One entry for all columns, or one per column.
  std::vector<size_t> minCategorySize{0};
  // > 0: numeric cuts are rounded to this many significant digits where every training row keeps
  // its bin (see cut_rounding.hpp); 0 keeps them exact.
  int splitDigits = 0;

  bool grouped() const { return !constraints.empty(); }
  size_t statsWidth() const { return isClassification(criterion) ? numClasses : 2; }
  size_t minCategorySizeOf(size_t column) const {
    return minCategorySize.size() == 1 ? minCategorySize[0] : minCategorySize.at(column);
  }
  GrowthLimits limitsOf(size_t column) const {
    const size_t leaf = minLeafSize.size() == 1 ? minLeafSize[0] : minLeafSize.at(column);
    return GrowthLimits{leaf, minGainSplit, maxDepth, maxLeafNodes};
  }
};

// Throws std::invalid_argument naming the setting unless the request can fit `columns` columns.
void checkFitRequest(const FitRequest& request, size_t columns);

}  // namespace engine
