#pragma once

#include <cstdint>
#include <vector>

#include "engine/grouping/grouping_problem.hpp"
#include "engine/grouping/packed_triangle.hpp"

// Whether one group may follow another: the rules on adjacent groups (max_pvalue,
// min_event_rate_diff) that are in force. Each group's sums run from its first prebin to its
// last in order, as the group table's do.
class PairRule {
 public:
  PairRule(const PrebinStats& stats, const GroupingConstraints& constraints, bool pValue,
           bool rateDiff);

  bool active() const { return maxPValue >= 0.0 || minRateDiff >= 0.0; }
  // Whether group first..last may be followed by group last+1..nextLast.
  bool allows(int first, int last, int nextLast) const;

 private:
  bool decide(int first, int last, int nextLast) const;

  bool binary;
  double maxPValue = -1.0;    // < 0: not in force
  double minRateDiff = -1.0;  // < 0: not in force
  PackedTriangle tri;
  // Binary: events and total weight; regression: weight, sum of w*y, sum of w*y*y.
  std::vector<double> weight, first, second;
  // The dynamic programs ask about the same pair once per group count, shape and phase; each
  // answer (a p-value among them) is kept after the first. Empty when the table would be large.
  int k = 0;
  mutable std::vector<std::int8_t> answers;  // -1 unknown, else 0 or 1
};
