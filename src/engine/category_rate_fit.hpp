#pragma once

#include <cstddef>
#include <vector>

#include "engine/column_model.hpp"
#include "engine/column_view.hpp"
#include "engine/fit_task.hpp"
#include "engine/hist/prebin_stats.hpp"

namespace engine {

// Fits one column of category codes by the rate order of its categories: each category seen
// gets its weighted event rate (class 1 of a binary target) or mean target, a category of
// fewer rows than the task's minimum category size m has it shrunk toward the column's,
// (events + m * overall) / (weight + m), and the exact numeric tree is grown over the
// categories' positions in that order (ties by code). Without shrinkage and size limits each
// split is then the best over every subset of the node's categories (two classes with a
// concave impurity, or squared error), at O(n + k log k) instead of the chain's O(n k).
ColumnModel fitCategoryRates(const ColumnView& view, const FitTask& task, size_t column);

// The same fit from the column's statistics per category code (a distributed fit adds them up
// over its parts): prebin c holds the rows of code c, the missing rows apart; codes marked in
// `skip` (special categories) take no part. The tree grows over the positions' sums as the
// histogram fit's does, which is the exact tree over positions, so the model equals
// fitCategoryRates bit for bit where the sums are exact (classes with integer weights).
ColumnModel fitCategoryStats(const hist::PrebinStats& byCode, const FitTask& task, size_t column,
                             const std::vector<bool>& skip = {});

}  // namespace engine
