#pragma once

#include <vector>

#include "engine/grouping/group_cost.hpp"

// Regression, squared error: the loss of a group is its weight times the
// weighted variance of its targets, from per-prebin sums of w, w*y and w*y*y.
class SquaredErrorCost final : public GroupCost {
 public:
  SquaredErrorCost(std::vector<double> weight, std::vector<double> sumWy,
                   std::vector<double> sumWyy);

  int size() const override { return static_cast<int>(weight.size()); }
  void lossesFrom(int first, double* losses) const override;

 private:
  std::vector<double> weight;
  std::vector<double> sumWy;
  std::vector<double> sumWyy;
};
