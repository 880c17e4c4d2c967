/*
 * Fits one numeric column by choosing a splitter and a classification or regression discretizer
 * from the task's criterion, training it on the column read as floats, and turning the result into
 * a ColumnModel. The two fit helpers differ in the targets they pass and in whether bin samples
 * are kept; both end in modelOf, which lays out the value bins first and the missing bin last.
 */
#include "engine/numeric_fit.hpp"

#include <stdexcept>
#include <vector>

#include "engine/bin_statistics.hpp"
#include "engine/float_column.hpp"
#include "engine/thread_pool.hpp"
#include "splitters/absolute_error_splitter.hpp"
#include "splitters/entropy_splitter.hpp"
#include "splitters/gini_splitter.hpp"
#include "splitters/squared_error_splitter.hpp"
#include "univariate/univariate_classification_discretizer.hpp"
#include "univariate/univariate_regression_discretizer.hpp"

namespace engine {

namespace {

// The trained discretizer's bins as a model. A column without a finite value leaves the
// discretizer untrained: it gets one empty value bin.
template <typename Discretizer>
ColumnModel modelOf(const Discretizer& d, const FitTask& task) {
  ColumnModel model;
  model.kind = ColumnKind::Numeric;
  BinTable& bins = model.bins;
  bins.statsWidth = task.statsWidth();
  if (d.fitStatus == 1) {
    // The last threshold is the +inf upper edge of the last value bin.
    model.cuts.assign(d.thresholds.begin(), d.thresholds.end() - 1);
    const auto& predictions = d.getBinPredictions();
    // One value bin per threshold, so one more than the cuts: thresholds {1.5, 4, +inf} give cuts
    // {1.5, 4}, value bins 0 to 2 and the missing bin at 3.
    for (size_t b = 0; b < d.thresholds.size(); ++b) {
      // The absolute-error splitter keeps no running sums: its bins' are summed here.
      const std::vector<double>& stats = task.criterion == Criterion::AbsoluteError
                                             ? regressionSums(task, d.binSampleIndices[b])
                                             : d.binStats[b];
      bins.append(d.binSampleCounts[b], d.binWeights[b], stats,
                  static_cast<double>(predictions[b]));
    }
  } else {
    // With no cuts there is still one value bin, so the missing bin keeps its place right after
    // the value bins.
    bins.append(0, 0.0, std::vector<double>(bins.statsWidth, 0.0), 0.0);
  }
  // Appended even when no row is missing, so the last bin of the table is the missing one in
  // either case.
  bins.append(d.nanCount, d.nanWeight, d.nanStats,
              missingBinPrediction(task, d.nanStats, d.nanWeight, d.nanSampleIndices));
  return model;
}

template <typename S>
ColumnModel fitClasses(const FloatColumn& values, const FitTask& task, size_t column,
                       const Parallel* parallel) {
  UnivariateClassificationDiscretizer<S> d;
  d.parallel = parallel;
  // The class criteria take their sums from binStats in modelOf, not from binSampleIndices, so the
  // samples need not be kept.
  d.keepBinSamples = false;
  d.TrainColumn(values.first(), values.stride(), task.labels, task.numClasses,
                task.limitsOf(column), task.weights);
  return modelOf(d, task);
}

template <typename S>
ColumnModel fitTargets(const FloatColumn& values, const FitTask& task, size_t column,
                       const Parallel* parallel) {
  UnivariateRegressionDiscretizer<S> d;
  d.parallel = parallel;
  // Absolute error sums its bins from their samples.
  d.keepBinSamples = task.criterion == Criterion::AbsoluteError;
  d.TrainColumn(values.first(), values.stride(), task.targets, task.limitsOf(column), task.weights);
  return modelOf(d, task);
}

}  // namespace

ColumnModel fitNumeric(const ColumnView& view, const FitTask& task, size_t column,
                       size_t threads) {
  const FloatColumn values(view);
  const ItemThreads lent(threads);
  // The discretizer is handed this raw pointer, so `lent` has to outlive the training; with one
  // thread it gets null instead.
  const Parallel* parallel = threads > 1 ? &lent : nullptr;
  switch (task.criterion) {
    case Criterion::Gini:
      return fitClasses<GiniSplitter>(values, task, column, parallel);
    case Criterion::Entropy:
      return fitClasses<EntropySplitter>(values, task, column, parallel);
    case Criterion::SquaredError:
      return fitTargets<SquaredErrorSplitter>(values, task, column, parallel);
    case Criterion::AbsoluteError:
      return fitTargets<AbsoluteErrorSplitter>(values, task, column, parallel);
  }
  // Reached when the criterion holds a value that none of the cases above handles.
  throw std::invalid_argument("unknown criterion");
}

}  // namespace engine
