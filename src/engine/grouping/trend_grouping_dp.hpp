#pragma once

#include <vector>

#include "engine/grouping/group_table.hpp"
#include "engine/grouping/groups_by_rate.hpp"
#include "engine/grouping/shape_solver.hpp"
#include "engine/grouping/trend_shape.hpp"

// Groups under a trend: whether a group may follow another depends on both
// rates, so a suffix is keyed by its first group (i, j) and the phase it is in.
// The best follower of group (i, j) is the best suffix starting at j+1 whose
// first group's rate lies strictly above (or below) rate(i, j): with the
// groups starting at j+1 and those ending at j both sorted by rate once, one
// merge per layer answers all of them, so a layer costs O(k^2) and the whole
// table O(k^2 B) after an O(k^2 log k) sort, within the O(k^3 B) bound.
class TrendGroupingDp final : public ShapeSolver {
 public:
  TrendGroupingDp(const GroupTable& table, const std::vector<double>& allowed, TrendShape shape,
                  int maxBins);

  int maxGroups() const override { return static_cast<int>(bestLoss.size()); }
  double best(int b) const override { return bestLoss[b - 1]; }
  std::vector<int> cuts(int b, double budget) const override;

 private:
  int k;
  TrendShape shape;
  const GroupTable& table;
  std::vector<double> usable;  // allowed losses, +inf where the rate is undefined
  GroupsByRate byRate;
  // suffixes[b-1][phase]: least loss of a suffix of b groups whose first group
  // is (i, j), entered in that phase, on the packed triangle of side k-b+1.
  std::vector<std::vector<std::vector<double>>> suffixes;
  std::vector<double> bestLoss;

  void firstLayer();
  bool nextLayer(int b);
  double suffix(int b, int phase, int first, int last) const;
};
