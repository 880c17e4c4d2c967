/*
 * Fits a table column by column on several threads, sending each column to the numeric or the
 * categorical constrained fit, and returns the models in column order.
 */
#include "engine/scorecard/grouped_fit.hpp"

#include <stdexcept>
#include <string>

#include "engine/fit.hpp"
#include "engine/thread_pool.hpp"

namespace engine {

std::vector<GroupedColumn> fitGrouped(const std::vector<ColumnView>& columns, const FitTask& task,
                                      const std::vector<ColumnConstraints>& constraints,
                                      long threads, size_t maxHistBins) {
  checkFitTask(task, columns.size());
  // Checked before the threads start, since each item indexes `constraints` by its column.
  if (constraints.size() != columns.size()) {
    throw std::invalid_argument("constraints: " + std::to_string(constraints.size()) +
                                " entries for " + std::to_string(columns.size()) + " columns");
  }
  // Sized up front, so the threads fill separate slots and the vector never reallocates under
  // them.
  std::vector<GroupedColumn> models(columns.size());
  // Each item writes only its own model.
  forEachItem(columns.size(), resolveThreadCount(threads, columns.size()), [&](size_t c) {
    const ColumnView& view = columns[c];
    models[c] = view.kind == ColumnKind::Numeric
                    ? fitGroupedNumeric(view, task, c, constraints[c], maxHistBins)
                    : fitGroupedCategorical(view, task, c, constraints[c]);
    releaseFreedMemory();
  });
  return models;
}

}  // namespace engine
