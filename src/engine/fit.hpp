#pragma once

#include <cstddef>
#include <vector>

#include "engine/column_model.hpp"
#include "engine/column_view.hpp"
#include "engine/fit_task.hpp"

namespace engine {

// Checks what concerns every column alike (labels, weights, limits); throws
// std::invalid_argument naming the faulty input.
void checkFitTask(const FitTask& task, size_t columns);

// Fits every column against the task's target on up to `threads` threads (-1: every core; see
// forEachItem). The models do not depend on the number of threads. A failing column throws
// ItemError with its index once the other threads have stopped.
std::vector<ColumnModel> fit(const std::vector<ColumnView>& columns, const FitTask& task,
                             long threads);

// Hands the pages of a finished column's freed arrays back to the system. A column's arrays
// are large and freed together, but the allocator keeps the pages of freed blocks it cannot
// return whole; with a column in flight per thread that retained memory adds up. Called after
// each column, it keeps the peak at what the columns in flight hold.
void releaseFreedMemory();

}  // namespace engine
