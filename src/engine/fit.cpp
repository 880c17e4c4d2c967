#include "engine/fit.hpp"

#include <stdexcept>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "engine/categorical_fit.hpp"
#include "engine/numeric_fit.hpp"
#include "engine/thread_pool.hpp"

namespace engine {

void checkFitTask(const FitTask& task, size_t columns) {
  if (isClassification(task.criterion)) {
    if (task.numClasses < 2) throw std::invalid_argument("n_classes must be >= 2");
    for (const size_t label : task.labels) {
      if (label >= task.numClasses) {
        throw std::invalid_argument("y: class index out of range [0, " +
                                    std::to_string(task.numClasses) + ")");
      }
    }
  }
  const size_t n = task.sampleCount();
  if (!task.weights.is_empty() && task.weights.n_elem != n) {
    throw std::invalid_argument("sample_weight: length " + std::to_string(task.weights.n_elem) +
                                " does not match len(y) = " + std::to_string(n));
  }
  if (task.minLeafSize.size() != 1 && task.minLeafSize.size() != columns) {
    throw std::invalid_argument("min_leaf_size: " + std::to_string(task.minLeafSize.size()) +
                                " entries for " + std::to_string(columns) + " columns");
  }
}

void releaseFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

std::vector<ColumnModel> fit(const std::vector<ColumnView>& columns, const FitTask& task,
                             long threads) {
  checkFitTask(task, columns.size());
  std::vector<ColumnModel> models(columns.size());
  // Threads the columns leave idle go to a numeric column's own sort and walks.
  const size_t columnThreads = threadsPerItem(threads, columns.size());
  // Each item writes only its own model.
  forEachItem(columns.size(), resolveThreadCount(threads, columns.size()), [&](size_t c) {
    const ColumnView& view = columns[c];
    models[c] = view.kind == ColumnKind::Numeric ? fitNumeric(view, task, c, columnThreads)
                                                 : fitCategorical(view, task, c);
    releaseFreedMemory();
  });
  return models;
}

}  // namespace engine
