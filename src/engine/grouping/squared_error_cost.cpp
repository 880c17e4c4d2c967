/*
 * Computes the losses of the groups sharing a first prebin in one pass, extending running sums by
 * a prebin at a time instead of summing each group anew.
 */
#include "engine/grouping/squared_error_cost.hpp"

#include <stdexcept>
#include <utility>

#include "splitters/criterion.hpp"

SquaredErrorCost::SquaredErrorCost(std::vector<double> w, std::vector<double> wy,
                                   std::vector<double> wyy)
    : weight(std::move(w)), sumWy(std::move(wy)), sumWyy(std::move(wyy)) {
  // Checks the members, since the parameters have been moved from.
  if (sumWy.size() != weight.size() || sumWyy.size() != weight.size()) {
    throw std::invalid_argument("SquaredErrorCost: one weight, sum w*y and sum w*y*y per prebin");
  }
}

// losses needs room for size() - first values; losses[0] is prebin first alone.
void SquaredErrorCost::lossesFrom(int first, double* losses) const {
  std::vector<double> sums{0.0, 0.0};
  double total = 0.0;
  for (int j = first; j < size(); ++j) {
    total += weight[j];
    sums[0] += sumWy[j];
    sums[1] += sumWyy[j];
    losses[j - first] = total * Criterion::squaredError(sums, total);
  }
}
