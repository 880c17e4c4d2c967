#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/column_model.hpp"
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

// The bin of the rows listed, in list order, as a table entry is made: statistics, weight and
// the prediction a leaf of these rows gets.
void appendBinOfRows(BinTable& bins, const FitTask& task, const std::vector<size_t>& rows);

// The table of given bins: bin b holds the rows i with binOf[i] == b (every entry below
// `bins`), each bin made by appendBinOfRows from its rows in row order. Edited bins (a user's
// new cuts or groups) get their statistics and predictions as the fit's bins get theirs.
BinTable binTableOf(const std::vector<uint32_t>& binOf, size_t bins, const FitTask& task);

}  // namespace engine
