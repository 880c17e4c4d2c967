#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/bin_statistics.hpp"
#include "engine/column_model.hpp"
#include "engine/fit_task.hpp"
#include "engine/grouping/grouping_problem.hpp"

namespace engine {

// Rows outside every prebin: missing values and special codes.
inline constexpr uint32_t kNoPrebin = UINT32_MAX;

// The optimal groups of k ordered prebins, each row assigned to one prebin (or none), and the
// value bins they make: group g holds prebins cuts[g-1] .. cuts[g]-1.
struct GroupedBins {
  GroupingResult result;
  BinTable bins;
};

// Per-prebin sums: rows, weight, and the task's statistics (prebin-major, statsWidth() per
// prebin); for classification also the column's class weights, every row in or out of a
// prebin counted.
struct PrebinSums {
  std::vector<std::int64_t> rows;
  std::vector<double> weight;
  std::vector<double> stats;
  std::vector<double> columnClassWeights;
};

// The optimal groups of prebins given by their sums (a fit from merged statistics), as
// groupRows makes them from rows. Throws std::invalid_argument for absolute error, whose
// medians need the rows.
GroupedBins groupSums(const PrebinSums& sums, const FitTask& task,
                      const GroupingConstraints& constraints, size_t eventClass);

// Sums every prebin's statistics from its rows, groups the prebins under the constraints with
// the task's objective (IV for a binary target, else the criterion's weighted impurity) and
// returns the groups' statistics and predictions. The rows of a group need not be contiguous
// in the column: absolute error reads them through a wavelet tree over the rows in prebin
// order.
GroupedBins groupRows(const std::vector<uint32_t>& prebinOf, size_t prebins, const FitTask& task,
                      const GroupingConstraints& constraints, size_t eventClass);

// Appends the last bin of `from` (a plain tree's missing bin) to `to`.
void appendLastBin(BinTable& to, const BinTable& from);

}  // namespace engine
