#pragma once

#include <vector>

#include "engine/grouping/group_cost.hpp"

enum class ClassImpurity { Gini, Entropy };

// Classification target: the loss of a group is its weight times its Gini or
// entropy impurity, evaluated as the core's splitters do.
class ClassImpurityCost final : public GroupCost {
 public:
  // classWeights holds numClasses weights per prebin, prebin after prebin.
  ClassImpurityCost(std::vector<double> classWeights, int numClasses, ClassImpurity impurity);

  int size() const override { return prebins; }
  void lossesFrom(int first, double* losses) const override;

 private:
  std::vector<double> classWeights;
  int numClasses;
  int prebins;
  ClassImpurity impurity;
};
