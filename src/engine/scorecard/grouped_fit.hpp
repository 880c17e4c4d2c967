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
// the prebin tree grows on `stats` as the histogram fit's does, and its leaves' sums are grouped
// under task.constraints[column]. With user splits, `fine` holds the same rows on borders that
// add the user's cuts (float32) to those of `stats`, and gives the sums between the edges; with
// special codes, `stats` reads them as missing and `specials` holds one prebin per special group
// and a last one for the missing rows. Equal to fitGroupedNumeric with task.maxHistBins > 0 on the
// same borders bit for bit where the sums are exact (classes with integer weights); otherwise
// within the rounding of sums added in another order. Throws std::invalid_argument when the
// constraints need statistics not given, and for absolute error.
ColumnModel fitGroupedPrebins(const hist::PrebinStats& stats, const FitTask& task, size_t column,
                              const hist::PrebinStats* fine = nullptr,
                              const hist::PrebinStats* specials = nullptr);

// The categorical constrained fit from a column's merged statistics per category code (prebin
// c holds code c's rows; categorical_method 'rate'): special categories get their bins from
// their codes' sums. Equal to fitGroupedCategorical bit for bit where the sums are exact.
ColumnModel fitGroupedCategoryStats(const hist::PrebinStats& byCode, const FitTask& task,
                                    size_t column);

}  // namespace engine
