#pragma once

#include <cstddef>

#include "engine/column_model.hpp"
#include "engine/column_view.hpp"
#include "engine/fit_task.hpp"

namespace engine {

// Fits one column of category codes as the task asks: by a chain of indicator splits, or by
// the rate order of its categories (category_rate_fit.hpp).
ColumnModel fitCategorical(const ColumnView& view, const FitTask& task, size_t column);

}  // namespace engine
