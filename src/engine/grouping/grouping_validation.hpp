#pragma once

#include "engine/grouping/group_cost.hpp"
#include "engine/grouping/grouping_problem.hpp"

// Throws std::invalid_argument, naming the parameter, for a problem the
// grouping cannot take; see groupPrebins.
void validateGroupingProblem(const PrebinStats& stats, const GroupCost& cost,
                             const GroupingConstraints& constraints);
