#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/grouping/grouping_problem.hpp"

namespace engine {

enum class ColumnKind { Numeric, Categorical };

// Per-bin statistics of one column, one entry per bin, the missing-value bin last.
struct BinTable {
  std::vector<uint64_t> count;
  std::vector<double> weight;
  // Classification: the weight of each class; regression: sum of w*y, then sum of w*y*y.
  size_t statsWidth = 0;
  std::vector<double> stats;  // bin-major: bin b's stats start at b * statsWidth
  // Class index, or the float32 target prediction widened exactly.
  std::vector<double> prediction;

  size_t size() const { return count.size(); }
  void append(uint64_t binCount, double binWeight, const std::vector<double>& binStats,
              double binPrediction);
};

// Everything needed to transform a column and to describe its bins, as plain values: the one
// model every reader of a fitted column reads.
struct ColumnModel {
  ColumnKind kind = ColumnKind::Numeric;
  // Numeric: ascending inclusive upper edges of the value bins; bin b holds the float32 values x
  // with cuts[b-1] < x <= cuts[b].
  std::vector<double> cuts;
  // Groups of special codes, each one bin after the value bins and before the missing bin.
  // Numeric: a code takes the float32 values equal to it rounded to float32, whatever the cuts
  // say. Categorical: category codes (exact in a double), kept out of every value bin.
  std::vector<std::vector<double>> specials;
  // Categorical: the codes of each value bin in bin order, the leftover bin last.
  std::vector<std::vector<int64_t>> groups;
  BinTable bins;
  // Constrained fits: the constraints given up, in the order they were, and the trend the bins
  // follow (Trend::None for a plain tree).
  std::vector<Constraint> relaxed;
  Trend trend = Trend::None;

  size_t valueBins() const { return bins.size() - 1 - specials.size(); }
  size_t missingBin() const { return bins.size() - 1; }
};

// Bit-for-bit equality of every number: two fits of the same data compare equal even where a
// statistic is NaN, and -0 differs from +0.
bool operator==(const BinTable& a, const BinTable& b);
bool operator==(const ColumnModel& a, const ColumnModel& b);
inline bool operator!=(const ColumnModel& a, const ColumnModel& b) {
  return !(a == b);
}

}  // namespace engine
