#pragma once

#include <vector>

#include "engine/grouping/group_table.hpp"

// A group seen from one of its ends: the prebin at its other end, its rate
// and its loss, side by side for the merge that reads them in rate order.
struct RatedGroup {
  int other;
  double rate;
  double loss;
};

// The usable groups that start, or end, at each prebin, in ascending order of
// rate: what a trend step compares. Sorted once per grouping.
class GroupsByRate {
 public:
  // usable: the loss of every group on the table's triangle, +inf to leave it out.
  GroupsByRate(const GroupTable& table, const std::vector<double>& usable);

  // The usable groups (s, m), other = m.
  const std::vector<RatedGroup>& startingAt(int s) const { return starts[s]; }
  // The usable groups (i, e), other = i.
  const std::vector<RatedGroup>& endingAt(int e) const { return ends[e]; }

 private:
  std::vector<std::vector<RatedGroup>> starts;
  std::vector<std::vector<RatedGroup>> ends;
};
