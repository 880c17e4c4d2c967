#pragma once

#include "engine/grouping/group_cost.hpp"
#include "engine/grouping/grouping_problem.hpp"

// The partition of k ordered prebins into contiguous groups with the least
// total loss (the greatest IV for a binary target) under the constraints.
//
// Exact: every feasible partition is searched by dynamic programming. Losses
// within GroupTable::tieTolerance() of the optimum tie; among tied partitions
// the one with the fewest groups wins, then the one whose cut sequence is
// lexicographically smallest (the first cut where two differ is further left),
// then, for Auto, Ascending before Descending.
//
// When no partition meets every constraint, constraints are dropped in the
// order of Constraint, each one the first whose addition leaves no feasible
// partition, until one exists; the forced cuts are always kept (alone they are
// always feasible) and GroupingResult::relaxed names what was dropped.
//
// Throws std::invalid_argument, naming the parameter, for statistics that do
// not fit together (lengths, negative or non-finite counts), a trend without
// a binary or regression target, event minimums without a binary target, and
// limits out of range.
GroupingResult groupPrebins(const PrebinStats& stats, const GroupCost& cost,
                            const GroupingConstraints& constraints);
