#pragma once

#include <vector>

#include "engine/grouping/group_table.hpp"
#include "engine/grouping/grouping_problem.hpp"

// The constraints still in force while infeasible ones are being relaxed.
class ConstraintSet {
 public:
  // Every constraint the user set.
  static ConstraintSet given(const GroupingConstraints& constraints);

  bool has(Constraint c) const { return (bits >> static_cast<unsigned>(c)) & 1u; }
  void add(Constraint c) { bits |= 1u << static_cast<unsigned>(c); }
  void drop(Constraint c) { bits &= ~(1u << static_cast<unsigned>(c)); }
  // Those in force that come no later than c in the order of Constraint.
  ConstraintSet upTo(Constraint c) const {
    return ConstraintSet(bits & ((2u << static_cast<unsigned>(c)) - 1u));
  }

 private:
  explicit ConstraintSet(unsigned bits = 0) : bits(bits) {}
  unsigned bits;
};

// Losses of the groups that the per-group rules in force (bin sizes, event
// counts) and the forced cuts allow; +inf for every other group.
std::vector<double> allowedLosses(const GroupTable& table, const GroupingConstraints& constraints,
                                  ConstraintSet active);

// Fewest groups of allowed losses that cover all prebins; -1 when none do.
int fewestGroups(const GroupTable& table, const std::vector<double>& allowed);
