#pragma once

#include <cstddef>
#include <vector>

#include "core/parallel.hpp"
#include "engine/column_model.hpp"
#include "engine/column_view.hpp"
#include "engine/fit_task.hpp"

namespace engine {

// Checks what concerns every column alike (the request, labels, weights, column lengths);
// throws std::invalid_argument naming the faulty input ("columns[2]: length ..."). The pass over
// the labels runs in parts on the threads lent, if any, with the same outcome and message.
void checkFitTask(const FitTask& task, const std::vector<ColumnView>& columns,
                  const Parallel* parallel = nullptr);

// One column as the task's request asks: a plain tree (exact or from a histogram) or prebins
// grouped under the column's constraints. The column must hold task.sampleCount() entries. An
// exact plain tree of a numeric column lends its sort and walks `threads` threads (same model).
ColumnModel fitColumn(const ColumnView& view, const FitTask& task, size_t column,
                      size_t threads = 1);

// The one fit: every column against the task's target on up to `threads` threads (-1: every
// core; see forEachItem). The models do not depend on the number of threads. A failing column
// throws ItemError with its index once the other threads have stopped.
std::vector<ColumnModel> fit(const std::vector<ColumnView>& columns, const FitTask& task,
                             long threads);

// fit for a caller that has run checkFitTask on these columns and this task already.
std::vector<ColumnModel> fitChecked(const std::vector<ColumnView>& columns, const FitTask& task,
                                    long threads);

// Hands the pages of a finished column's freed arrays back to the system. A column's arrays
// are large and freed together, but the allocator keeps the pages of freed blocks it cannot
// return whole; with a column in flight per thread that retained memory adds up. Called after
// each column, it keeps the peak at what the columns in flight hold.
void releaseFreedMemory();

}  // namespace engine
