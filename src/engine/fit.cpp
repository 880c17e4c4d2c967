/*
 * Checks a fit request and its target, then grows one model per column. fit runs the checks and
 * hands over to fitChecked, which spreads the columns over threads; each column goes through
 * fitColumn, where growColumn picks the kind of tree and numeric cuts may be rounded afterwards.
 * The checks have to come first, since the code behind them indexes per-column settings and
 * per-row weights by the sizes established here.
 */
#include "engine/fit.hpp"

#include <limits>
#include <stdexcept>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "engine/categorical_fit.hpp"
#include "engine/cut_rounding.hpp"
#include "engine/hist/hist_fit.hpp"
#include "engine/numeric_fit.hpp"
#include "engine/scorecard/grouped_fit.hpp"
#include "engine/thread_pool.hpp"

namespace engine {

// Needs only the number of columns, no data. The first setting that fails throws, so with several
// faults the earliest test decides the message.
void checkFitRequest(const FitRequest& request, size_t columns) {
  if (isClassification(request.criterion) && request.numClasses < 2) {
    throw std::invalid_argument("n_classes must be >= 2");
  }
  // A single entry serves every column, as limitsOf reads it; an empty vector passes only when
  // there are no columns.
  if (request.minLeafSize.size() != 1 && request.minLeafSize.size() != columns) {
    throw std::invalid_argument("min_leaf_size: " + std::to_string(request.minLeafSize.size()) +
                                " entries for " + std::to_string(columns) + " columns");
  }
  if (request.minCategorySize.size() != 1 && request.minCategorySize.size() != columns) {
    throw std::invalid_argument("min_category_size: " +
                                std::to_string(request.minCategorySize.size()) + " entries for " +
                                std::to_string(columns) + " columns");
  }
  // Judged by the target alone: three classes are refused here even if no column turns out to be
  // categorical.
  if (request.categorical == CategoricalMethod::Rate &&
      !(request.criterion == Criterion::SquaredError ||
        (isClassification(request.criterion) && request.numClasses == 2))) {
    throw std::invalid_argument(
        "categorical_method 'rate' orders categories by a binary target's event rate or by the "
        "mean target of squared error; use 'chain'");
  }
  if (request.splitDigits < 0 || request.splitDigits > kMostSplitDigits) {
    throw std::invalid_argument("split_digits must be 0 (exact cuts) or in [1, " +
                                std::to_string(kMostSplitDigits) + "] (got " +
                                std::to_string(request.splitDigits) + ")");
  }
  // One prebin would leave no boundary to split at, while 0 selects the exact fit, so 1 is the
  // only count refused.
  if (request.maxHistBins == 1) {
    throw std::invalid_argument("max_hist_bins must be 0 (exact) or >= 2 (got 1)");
  }
  if (request.maxHistBins != 0 && request.criterion == Criterion::AbsoluteError) {
    throw std::invalid_argument(
        "criterion 'absolute_error' has no histogram fit (a median is not a sum of prebin "
        "statistics); use the exact fit");
  }
  // growColumn indexes constraints without a bounds check, so the sizes must match exactly; one
  // entry is not shared between columns as it is for minLeafSize.
  if (request.grouped() && request.constraints.size() != columns) {
    throw std::invalid_argument("constraints: " + std::to_string(request.constraints.size()) +
                                " entries for " + std::to_string(columns) + " columns");
  }
  for (const ColumnConstraints& c : request.constraints) {
    if (c.eventClass > 1) throw std::invalid_argument("event_class must be 0 or 1");
  }
}

void checkFitTask(const FitTask& task, const std::vector<ColumnView>& columns,
                  const Parallel* parallel) {
  checkFitRequest(task, columns.size());
  if (isClassification(task.criterion)) {
    const size_t* label = task.labels.memptr();
    const size_t classes = task.numClasses;
    // Labels are unsigned, so one upper comparison covers the range: with 3 classes, 2 passes and
    // 3 is reported.
    const bool outOfRange = anyInParts(parallel, task.labels.n_elem, [&](size_t begin, size_t end) {
      // No early exit: the loop runs as wide as the vector unit.
      bool found = false;
      for (size_t i = begin; i < end; ++i)
        found |= label[i] >= classes;
      return found;
    });
    if (outOfRange) {
      throw std::invalid_argument("y: class index out of range [0, " +
                                  std::to_string(task.numClasses) + ")");
    }
  }
  const size_t n = task.sampleCount();
  // weightOf reads weights by sample without a length check of its own; an empty row is allowed
  // and means a weight of 1.
  if (!task.weights.is_empty() && task.weights.n_elem != n) {
    throw std::invalid_argument("sample_weight: length " + std::to_string(task.weights.n_elem) +
                                " does not match len(y) = " + std::to_string(n));
  }
  for (size_t c = 0; c < columns.size(); ++c) {
    // The inner message does not give the column's position, so it is rethrown with the index in
    // front.
    try {
      requireLength(columns[c], n);
    } catch (const std::invalid_argument& e) {
      throw std::invalid_argument("columns[" + std::to_string(c) + "]: " + e.what());
    }
  }
}

// Outside glibc the body is empty and the call does nothing.
void releaseFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

namespace {

// Constraints are looked at before maxHistBins, so a grouped task never reaches the plain
// histogram fit from here. Only the exact numeric tree is passed the threads.
ColumnModel growColumn(const ColumnView& view, const FitTask& task, size_t column,
                        size_t threads) {
  const bool numeric = view.kind == ColumnKind::Numeric;
  if (task.grouped()) {
    const ColumnConstraints& constraints = task.constraints[column];
    return numeric ? fitGroupedNumeric(view, task, column, constraints)
                   : fitGroupedCategorical(view, task, column, constraints);
  }
  if (!numeric) return fitCategorical(view, task, column);
  return task.maxHistBins == 0 ? fitNumeric(view, task, column, threads)
                               : hist::fitHistColumn(view, task, column, task.maxHistBins);
}

}  // namespace

// Rounding comes after the tree is grown, so it cannot influence which splits are chosen. This
// function runs no checks itself and relies on the task having passed them.
ColumnModel fitColumn(const ColumnView& view, const FitTask& task, size_t column,
                      size_t threads) {
  ColumnModel model = growColumn(view, task, column, threads);
  if (task.splitDigits > 0 && model.kind == ColumnKind::Numeric) {
    roundCuts(model, view, task.splitDigits);
  }
  return model;
}

std::vector<ColumnModel> fit(const std::vector<ColumnView>& columns, const FitTask& task,
                             long threads) {
  {
    // The thread count is not capped by the number of columns, because the label pass is divided
    // by rows. The enclosing block destroys lent before fitChecked sets up threads of its own.
    const ItemThreads lent(resolveThreadCount(threads, std::numeric_limits<size_t>::max()));
    checkFitTask(task, columns, &lent);
  }
  return fitChecked(columns, task, threads);
}

std::vector<ColumnModel> fitChecked(const std::vector<ColumnView>& columns, const FitTask& task,
                                    long threads) {
  // Sized before the threads start, so no write reallocates the vector and models stay in column
  // order whichever finishes first.
  std::vector<ColumnModel> models(columns.size());
  // Threads the columns leave idle go to a numeric column's own sort and walks.
  const size_t columnThreads = threadsPerItem(threads, columns.size());
  // Each item writes only its own model.
  forEachItem(columns.size(), resolveThreadCount(threads, columns.size()), [&](size_t c) {
    models[c] = fitColumn(columns[c], task, c, columnThreads);
    // By now fitColumn has returned and its local arrays are gone; only the model is still held.
    releaseFreedMemory();
  });
  return models;
}

}  // namespace engine
