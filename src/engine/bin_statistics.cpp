/*
 * Computes the weight, statistics and prediction of bins from the rows they hold. binTableOf
 * distributes the rows and has appendBinOfRows make each bin, which sums class weights or
 * regression sums and then gets a prediction chosen by criterion. The sums are floating-point, so
 * row order can affect their last bits.
 */
#include "engine/bin_statistics.hpp"

#include <armadillo>
#include <stdexcept>

#include "splitters/absolute_error_splitter.hpp"

namespace engine {

namespace {

double medianTarget(const FitTask& task, const std::vector<size_t>& samples) {
  if (samples.empty()) return 0.0;
  const size_t m = samples.size();
  // Only the root's prediction is wanted and no split is searched for, so the feature values can
  // all be zero.
  arma::Row<float> values(m, arma::fill::zeros);
  arma::Row<float> weights(m, arma::fill::none);
  arma::Mat<float> targets(1, m, arma::fill::none);
  for (size_t k = 0; k < m; ++k) {
    weights[k] = static_cast<float>(task.weightOf(samples[k]));
    targets[k] = task.targets[samples[k]];
  }
  AbsoluteErrorSplitter splitter(values, weights, targets);
  return splitter.predict(splitter.makeRoot());
}

}  // namespace

std::vector<double> regressionSums(const FitTask& task, const std::vector<size_t>& samples) {
  double sumWy = 0.0;
  double sumWyy = 0.0;
  for (const size_t s : samples) {
    const double w = task.weightOf(s);
    const double target = task.targets[s];
    sumWy += w * target;
    // The grouping matters: w * (target * target) can round differently.
    sumWyy += (w * target) * target;
  }
  return {sumWy, sumWyy};
}

double classPrediction(const std::vector<double>& classWeights) {
  // Class 0 is also the answer for an empty vector or all-zero weights.
  size_t best = 0;
  // Strictly greater: the lowest of equal largest weights wins.
  for (size_t k = 1; k < classWeights.size(); ++k) {
    if (classWeights[k] > classWeights[best]) best = k;
  }
  return static_cast<double>(best);
}

double missingBinPrediction(const FitTask& task, const std::vector<double>& stats, double weight,
                            const std::vector<size_t>& samples) {
  switch (task.criterion) {
    case Criterion::Gini:
    case Criterion::Entropy:
      return classPrediction(stats);
    case Criterion::SquaredError:
      // stats[0] is the sum of w*y: weights 1 and 3 with targets 2 and 6 give 20 / 4 = 5. The mean
      // is rounded to float precision before it is widened again.
      return weight > 0.0 ? static_cast<double>(static_cast<float>(stats[0] / weight)) : 0.0;
    case Criterion::AbsoluteError:
      // A median cannot be derived from the sums in stats, so the samples are read again.
      return medianTarget(task, samples);
  }
  return 0.0;
}

void appendBinOfRows(BinTable& bins, const FitTask& task, const std::vector<size_t>& rows) {
  double weight = 0.0;
  std::vector<double> stats;
  if (isClassification(task.criterion)) {
    stats.assign(task.numClasses, 0.0);
    for (const size_t r : rows) {
      // The label is the index, so it must be below numClasses.
      stats[task.labels[r]] += task.weightOf(r);
    }
  } else {
    stats = regressionSums(task, rows);
  }
  for (const size_t r : rows)
    weight += task.weightOf(r);
  bins.append(rows.size(), weight, stats, missingBinPrediction(task, stats, weight, rows));
}

BinTable binTableOf(const std::vector<uint32_t>& binOf, size_t bins, const FitTask& task) {
  // Rows are added in ascending order: binOf {1, 0, 1} with 2 bins gives {1} and {0, 2}.
  std::vector<std::vector<size_t>> rows(bins);
  for (size_t i = 0; i < binOf.size(); ++i) {
    if (binOf[i] >= bins) throw std::invalid_argument("a bin index is not below the bin count");
    rows[binOf[i]].push_back(i);
  }
  BinTable table;
  table.statsWidth = task.statsWidth();
  // Empty bins are appended too, with weight and prediction 0, so that a bin's place in the table
  // stays its index.
  for (const auto& r : rows)
    appendBinOfRows(table, task, r);
  return table;
}

}  // namespace engine
