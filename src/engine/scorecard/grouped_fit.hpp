#pragma once

#include <cstddef>

#include "engine/column_model.hpp"
#include "engine/column_view.hpp"
#include "engine/fit_task.hpp"
#include "engine/hist/prebin_stats.hpp"
#include "engine/scorecard/column_constraints.hpp"

namespace engine {

// Grows one column's tree to the prebins the task's limits allow (minimum leaf size and maximum
// leaves are the prebin limits here), then merges the prebins into the optimal contiguous groups
// under the column's constraints; the model records the constraints given up and the trend.
//
// Numeric columns: the prebin edges are the tree's cuts and the user splits; rows equal to a
// special code take no part in the tree and get the special bins. With task.maxHistBins > 0 the
// prebin tree grows from a histogram, as the histogram fit's does. Categorical columns: the
// tree's bins, ordered by event rate (binary target) or mean target (regression), grouped with an
// ascending trend over that order; a multiclass target keeps the chain's order and no trend.
// The column must hold task.sampleCount() entries (engine::fit checks).
ColumnModel fitGroupedNumeric(const ColumnView& view, const FitTask& task, size_t column,
                              const ColumnConstraints& constraints);
ColumnModel fitGroupedCategorical(const ColumnView& view, const FitTask& task, size_t column,
                                  const ColumnConstraints& constraints);

// The numeric constrained fit from a column's merged per-prebin statistics (a distributed fit):
// the prebin tree grows on the statistics as the histogram fit's does, and its leaves' sums are
// grouped under task.constraints[column]. Equal to fitGroupedNumeric with task.maxHistBins > 0
// on the same borders bit for bit where the sums are exact (classes with integer weights);
// otherwise within the rounding of sums added in another order. Throws std::invalid_argument
// for special values and user splits (they need the rows) and for absolute error.
ColumnModel fitGroupedPrebins(const hist::PrebinStats& stats, const FitTask& task, size_t column);

}  // namespace engine
