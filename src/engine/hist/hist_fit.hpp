#pragma once

#include <cstddef>
#include <vector>

#include "engine/column_model.hpp"
#include "engine/column_view.hpp"
#include "engine/fit_task.hpp"
#include "engine/hist/prebin_stats.hpp"

namespace engine::hist {

// Summary entries per prebin: the summary's rank error stays a quarter of a prebin.
constexpr size_t kSummaryOversampling = 4;

// The tree the exact fit grows on the column's rows when cuts may fall only at the borders of
// the statistics, as a model. Only the task's criterion, class count and limits are read (its
// per-row arrays may be empty). For Gini and entropy with integer weights, and borders at
// every distinct value, the model equals the exact fit's bit for bit; elsewhere sums per prebin
// round differently from sums per row, which can change a choice only between candidates whose
// scores tie within that rounding. Absolute error is rejected: a median does not add up.
ColumnModel fitPrebins(const PrebinStats& stats, const FitTask& task, size_t column);

// One numeric column binned into at most maxHistBins prebins from its own summary, then
// fitted from their statistics. The column must hold task.sampleCount() entries.
ColumnModel fitHistColumn(const ColumnView& view, const FitTask& task, size_t column,
                          size_t maxHistBins);

}  // namespace engine::hist
