#pragma once

#include <cstddef>

#include "engine/column_model.hpp"
#include "engine/column_view.hpp"
#include "engine/fit_task.hpp"

namespace engine {

// Fits one column of category codes by the rate order of its categories: each category seen
// gets its weighted event rate (class 1 of a binary target) or mean target, a category of
// fewer rows than the task's minimum category size m has it shrunk toward the column's,
// (events + m * overall) / (weight + m), and the exact numeric tree is grown over the
// categories' positions in that order (ties by code). Without shrinkage and size limits each
// split is then the best over every subset of the node's categories (two classes with a
// concave impurity, or squared error), at O(n + k log k) instead of the chain's O(n k).
ColumnModel fitCategoryRates(const ColumnView& view, const FitTask& task, size_t column);

}  // namespace engine
