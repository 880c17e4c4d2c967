#pragma once

#include <vector>

// Optimal partitions of the prebins for one shape of the groups (no trend, or
// one trend), by exact number of groups. Losses of partitions are compared
// through a budget, so ties within a tolerance resolve the same way whichever
// order a sum was taken in.
class ShapeSolver {
 public:
  virtual ~ShapeSolver() = default;

  // Partitions into 1..maxGroups() groups were searched.
  virtual int maxGroups() const = 0;
  // Least total loss of a feasible partition into exactly b groups; +inf when none.
  virtual double best(int b) const = 0;
  // The lexicographically smallest cut sequence among the feasible partitions
  // into b groups whose total loss is at most budget (budget >= best(b)).
  virtual std::vector<int> cuts(int b, double budget) const = 0;
};
