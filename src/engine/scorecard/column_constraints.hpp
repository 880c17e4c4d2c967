#pragma once

#include <cstddef>
#include <vector>

#include "engine/grouping/grouping_problem.hpp"

namespace engine {

// What one column's final bins must satisfy once its tree has grown the prebins.
struct ColumnConstraints {
  // The limits on the final bins; forcedCuts is filled from userSplits at fit time.
  GroupingConstraints grouping;
  // Numeric: cuts every solution keeps, added to the tree's prebin edges, rounded to float32.
  std::vector<double> userSplits;
  // Numeric: groups of codes, each group one bin of its own after the value bins. A code
  // matches the float32 values equal to it rounded to float32.
  std::vector<std::vector<double>> specialGroups;
  // Binary target: the class whose rate the trend and the IV follow.
  size_t eventClass = 1;
};

}  // namespace engine
