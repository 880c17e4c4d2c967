#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/column_view.hpp"
#include "engine/fit_task.hpp"

namespace engine::hist {

// Statistics of a column's rows per prebin of given borders (prebin p holds the finite values
// x with borders[p-1] < x <= borders[p]; the last prebin those above every border), and of its
// missing rows apart. Two parts of one column with the same borders merge by adding counts,
// weights and sums and taking the smaller smallest and the larger largest value.
//
// Per row the statistics are the core's: the weight w rounded to float32 and widened; for
// classification the weight of each class, for regression w*y and (w*y)*y with y rounded to
// float32. Sums of integer weights are exact, so they do not depend on the order of rows or
// parts; other sums may differ in the last bits between partitionings.
struct PrebinStats {
  std::vector<float> borders;
  size_t statsWidth = 0;
  std::vector<uint64_t> count;
  std::vector<double> weight;
  std::vector<double> stats;  // prebin-major: prebin p's stats start at p * statsWidth
  std::vector<float> lowest;   // +inf in an empty prebin
  std::vector<float> highest;  // -inf in an empty prebin
  uint64_t missingCount = 0;
  double missingWeight = 0.0;
  std::vector<double> missingStats;

  size_t prebins() const { return count.size(); }
  // Adds the other part's rows; throws std::invalid_argument when the borders differ.
  void add(const PrebinStats& other);
};

// Empty statistics for the borders.
PrebinStats emptyPrebinStats(const std::vector<float>& borders, size_t statsWidth);

// One pass over a numeric column against the task's targets and weights.
PrebinStats prebinStats(const ColumnView& view, const FitTask& task,
                        const std::vector<float>& borders);

}  // namespace engine::hist
