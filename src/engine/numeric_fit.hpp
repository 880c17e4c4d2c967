#pragma once

#include <cstddef>

#include "engine/column_model.hpp"
#include "engine/column_view.hpp"
#include "engine/fit_task.hpp"

namespace engine {

// Fits one numeric column with the univariate discretizer of the task's criterion; column is its
// position in the table (it picks the column's minimum leaf size). A long column spreads its
// sort and walks over `threads` threads, with the same model.
ColumnModel fitNumeric(const ColumnView& view, const FitTask& task, size_t column,
                       size_t threads = 1);

}  // namespace engine
