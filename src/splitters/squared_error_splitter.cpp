/*
 * Scores a regression node by the weighted variance of its targets, computed from two sums and the
 * node's weight. makeRoot sums the full range once and stores the result; findBestSplit then
 * caches both sides of a split, and makeChildPair hands them to the children. A node's sums must
 * therefore be stored before it is searched or predicted.
 */
#include "splitters/squared_error_splitter.hpp"

#include <stdexcept>

#include "splitters/boundary_walk.hpp"
#include "splitters/screened_walk.hpp"
#include "splitters/squared_error_walk.hpp"

SquaredErrorSplitter::SquaredErrorSplitter(arma::Row<float>& values, arma::Row<float>& weights,
                                           arma::Mat<float>& targets, const Parallel* parallel)
    : Splitter(values, weights, 2, parallel), targets(&targets) {
  buildWeightPrefix(parallel);
}

UnivariateSplitCandidate SquaredErrorSplitter::makeRoot() {
  const size_t n = targets->n_cols;
  // Same report as the matrix library's checked access to element (0, p).
  if (n > 0 && targets->n_rows == 0) {
    throw std::out_of_range("Mat::operator(): index out of bounds");
  }
  const float* weight = weights->memptr();
  Stats stats(statsSize, 0.0);
  const auto sum = [&] {
    for (size_t p = 0; p < n; ++p) {
      const double y = target(p);
      const double w = weight[p];
      stats[0] += w * y;
      // Same grouping as moveSums, so the walk later subtracts bit for bit the product added here.
      stats[1] += (y * w) * y;
    }
  };
  if (partsFor(parallel, n) > 1) {
    // The sums keep their order on one thread; another meanwhile checks what the first search
    // would check before it walks.
    runParts(parallel, 2, [&](size_t part) {
      if (part == 0) {
        sum();
      } else {
        (void)screenedWalkApplies();
      }
    });
  } else {
    sum();
  }
  UnivariateSplitCandidate root = rootCandidate(n);
  // Targets 1 and 3 with weight 1 each give stats {4, 10} and weight 2: mean 2, impurity (10 - 16
  // + 8) / 2 = 1.
  root.impurity = squaredError(stats, root.weight);
  partitionStats.write(0, n - 1, stats);
  return root;
}

float SquaredErrorSplitter::leafOutputs(const UnivariateSplitCandidate& c, Stats& out) {
  if (c.weight <= 0) {
    throw std::runtime_error("Not possible to have a partition of weight 0 for a decision tree");
  }
  size_t size = 0;
  const double* stats = storedStats(c, size);
  out.assign(stats, stats + size);
  return static_cast<float>(stats[0] / c.weight);
}

float SquaredErrorSplitter::predict(const UnivariateSplitCandidate& c) {
  if (c.weight <= 0) {
    throw std::runtime_error("Not possible to have a partition of weight 0 for a decision tree");
  }
  size_t size = 0;
  const double* stats = storedStats(c, size);
  return static_cast<float>(stats[0] / c.weight);
}

bool SquaredErrorSplitter::screenedWalkApplies() {
  // Keyed on the matrix pointer, so values changed in place are not checked again.
  if (finiteTargetsChecked != targets) {
    targetsFinite = allFinite(targets->memptr(), targets->n_elem, parallel);
    finiteTargetsChecked = targets;
  }
  // A matrix with no rows has no elements and passes the finiteness check, hence the separate row
  // test.
  return targetsFinite && targets->n_rows != 0 && screenable();
}

bool SquaredErrorSplitter::findBestSplit(UnivariateSplitCandidate& c, size_t minLeafSize) {
  if (screenedWalkApplies()) {
    SquaredErrorWalker walker(targets->memptr(), targets->n_rows, weights->memptr());
    return walkScreened(*this, c, minLeafSize, walker);
  }
  return searchBestSplit(*this, c, minLeafSize);
}
