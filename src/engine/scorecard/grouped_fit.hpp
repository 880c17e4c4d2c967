#pragma once

#include <cstddef>
#include <vector>

#include "engine/column_view.hpp"
#include "engine/fit_task.hpp"
#include "engine/scorecard/column_constraints.hpp"

namespace engine {

// Grows each column's tree to the prebins the task's limits allow (minimum leaf size and
// maximum leaves are the prebin limits here), then merges the prebins into the optimal
// contiguous groups under the column's constraints.
//
// Numeric columns: the prebin edges are the tree's cuts and the user splits; rows equal to a
// special code take no part in the tree and get the special bins. Categorical columns: the
// tree's bins, ordered by event rate (binary target) or mean target (regression), grouped
// with an ascending trend over that order; a multiclass target keeps the chain's order and
// no trend.
// maxHistBins > 0 grows the prebin tree from a histogram of at most that many prebins, as
// hist::fitHist does, instead of on the rows.
GroupedColumn fitGroupedNumeric(const ColumnView& view, const FitTask& task, size_t column,
                                const ColumnConstraints& constraints, size_t maxHistBins = 0);
GroupedColumn fitGroupedCategorical(const ColumnView& view, const FitTask& task, size_t column,
                                    const ColumnConstraints& constraints);

// Every column on up to `threads` threads, as fit does; the result does not depend on them.
std::vector<GroupedColumn> fitGrouped(const std::vector<ColumnView>& columns, const FitTask& task,
                                      const std::vector<ColumnConstraints>& constraints,
                                      long threads, size_t maxHistBins = 0);

}  // namespace engine
