/*
 * Computes the impurity loss of every group starting at one prebin in a single pass, adding each
 * further prebin's class weights to running counts.
 */
#include "engine/grouping/class_impurity_cost.hpp"

#include <stdexcept>
#include <utility>

#include "splitters/criterion.hpp"

ClassImpurityCost::ClassImpurityCost(std::vector<double> weights, int classes, ClassImpurity which)
    : classWeights(std::move(weights)), numClasses(classes), prebins(0), impurity(which) {
  // Testing numClasses first keeps the remainder from dividing by zero.
  if (numClasses < 1 || classWeights.size() % static_cast<size_t>(numClasses) != 0) {
    throw std::invalid_argument("ClassImpurityCost: numClasses weights per prebin");
  }
  prebins = static_cast<int>(classWeights.size() / static_cast<size_t>(numClasses));
}

void ClassImpurityCost::lossesFrom(int first, double* losses) const {
  std::vector<double> counts(numClasses, 0.0);
  for (int j = first; j < prebins; ++j) {
    const double* row = classWeights.data() + static_cast<size_t>(j) * numClasses;
    // The total is summed afresh from the running counts: rows {3, 1} and {1, 3} give 4, then {4,
    // 4} gives 8.
    double total = 0.0;
    for (int c = 0; c < numClasses; ++c) {
      counts[c] += row[c];
      total += counts[c];
    }
    const double impurityValue = impurity == ClassImpurity::Gini
                                     ? Criterion::gini(counts, total)
                                     : Criterion::entropy(counts, total);
    losses[j - first] = total * impurityValue;
  }
}
