#pragma once

#include <vector>

#include "engine/grouping/group_table.hpp"
#include "engine/grouping/pair_rule.hpp"
#include "engine/grouping/shape_solver.hpp"
#include "engine/grouping/trend_shape.hpp"

// Groups under rules on adjacent groups (significance, least rate difference), with or without
// a trend: whether a group may follow another depends on both groups, so a suffix is keyed by
// its first group (i, j) and the phase it is entered in, and every follower is tried: O(k^3 B)
// time and O(k^2 B) memory, where the trend alone has a faster table (TrendGroupingDp). The
// rules are set on few prebins (the prebin tree's leaves), where this is cheap.
class PairedGroupingDp final : public ShapeSolver {
 public:
  PairedGroupingDp(const GroupTable& table, const std::vector<double>& allowed, TrendShape shape,
                   int maxBins, const PairRule& rule);

  int maxGroups() const override { return static_cast<int>(layers.size()) - 1; }
  double best(int b) const override;
  std::vector<int> cuts(int b, double budget) const override;

 private:
  int k;
  TrendShape shape;
  const GroupTable& table;
  const PairRule& rule;
  std::vector<double> usable;  // allowed losses, +inf where a trend meets an undefined rate
  // layers[b][phase * cells + index(i, j)]: least loss of a suffix of b groups whose first group
  // is i..j, entered in that phase; layers[0] is unused.
  std::vector<std::vector<double>> layers;

  // The phase group (m0, m1) is entered in after group (i, j) in phase ph; -1 when forbidden.
  int follow(int i, int j, int ph, int m1) const;
  double at(int b, int ph, int i, int j) const;
};
