#pragma once

#include <cstddef>
#include <vector>

#include "engine/fit_task.hpp"

namespace engine {

// Regression statistics of the samples listed, in list order: {sum of w*y, sum of (w*y)*y},
// summed as the core sums its missing-value rows.
std::vector<double> regressionSums(const FitTask& task, const std::vector<size_t>& samples);

// The class of largest weight, the lowest of equal ones: what the core predicts for a leaf.
double classPrediction(const std::vector<double>& classWeights);

// Prediction of a numeric column's missing-value bin, which the core does not predict: the
// class of largest weight; the weighted mean target, 0 for no weight; the weighted median
// target as the univariate absolute-error splitter computes it for a leaf, 0 for no sample.
double missingBinPrediction(const FitTask& task, const std::vector<double>& stats, double weight,
                            const std::vector<size_t>& samples);

}  // namespace engine
