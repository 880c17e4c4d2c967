#pragma once

#include <vector>

#include "engine/grouping/group_table.hpp"

// The usable groups that start, or end, at each prebin, in ascending order of
// rate: what a trend step compares. Sorted once per grouping.
class GroupsByRate {
 public:
  // usable: the loss of every group on the table's triangle, +inf to leave it out.
  GroupsByRate(const GroupTable& table, const std::vector<double>& usable);

  // Last prebins m of the usable groups (s, m).
  const std::vector<int>& startingAt(int s) const { return starts[s]; }
  // First prebins i of the usable groups (i, e).
  const std::vector<int>& endingAt(int e) const { return ends[e]; }

 private:
  std::vector<std::vector<int>> starts;
  std::vector<std::vector<int>> ends;
};
