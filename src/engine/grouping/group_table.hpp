#pragma once

#include <cstdint>
#include <vector>

#include "engine/grouping/group_cost.hpp"
#include "engine/grouping/grouping_problem.hpp"
#include "engine/grouping/packed_triangle.hpp"

// Everything the constraints and the objective read about every group of
// contiguous prebins, computed once. Each group's sums run from its first
// prebin to its last in order, so a group's figures never depend on which
// other groups were evaluated: equal rates compare equal wherever they arise.
class GroupTable {
 public:
  GroupTable(const PrebinStats& stats, const GroupCost& cost);

  int size() const { return k; }
  const PackedTriangle& triangle() const { return tri; }

  double loss(int first, int last) const { return losses[tri.index(first, last)]; }
  // Event rate (binary), mean target (regression) or what the cost says its groups
  // predict (absolute error: the median); NaN for a weightless group or a target
  // without order.
  double rate(int first, int last) const { return rates[tri.index(first, last)]; }
  std::int64_t rows(int first, int last) const { return rowCounts[tri.index(first, last)]; }
  double events(int first, int last) const { return eventWeights[tri.index(first, last)]; }
  double nonevents(int first, int last) const { return noneventWeights[tri.index(first, last)]; }
  bool hasEvents() const { return !eventWeights.empty(); }

  // Two partitions whose losses differ by no more than this are tied: 1e-12 of
  // the largest of the magnitudes of the all-prebins and the one-group losses
  // and the cost's scale floor.
  double tieTolerance() const;

 private:
  int k;
  double scaleFloor;
  PackedTriangle tri;
  std::vector<double> losses;
  std::vector<double> rates;
  std::vector<std::int64_t> rowCounts;
  std::vector<double> eventWeights;
  std::vector<double> noneventWeights;
};
