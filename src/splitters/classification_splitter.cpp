/*
 * Totals the sample weights per class for the root and picks a node's heaviest class from its
 * stored totals. makeRoot sums the weights by one of three routes, scores the totals and writes
 * them to partitionStats under the root's range. predict and leafOutputs both read a node's totals
 * through storedStats and leave the choice to heaviest, so they agree on the class.
 */
#include "splitters/classification_splitter.hpp"

#include <array>
#include <cstdint>
#include <vector>

ClassificationSplitter::ClassificationSplitter(arma::Row<float>& values, arma::Row<float>& weights,
                                               arma::Row<unsigned long>& labels, size_t numClasses,
                                               const Parallel* parallel)
    : Splitter(values, weights, numClasses, parallel), labels(&labels) {
  buildWeightPrefix(parallel);
}

UnivariateSplitCandidate ClassificationSplitter::makeRoot() {
  const size_t n = labels->n_cols;
  const unsigned long* label = labels->memptr();
  const float* weight = weights->memptr();
  Stats stats(statsSize, 0.0);
  if (countedWeights() && statsSize == 2) {
    // Exact integers: counted as such, they are the very doubles the float adds would give,
    // in any order, so the parts may count on the threads lent.
    const size_t parts = partsFor(parallel, n);
    std::vector<std::array<int64_t, 2>> partSums(parts);
    runParts(parallel, parts, [&](size_t part) {
      const auto [begin, end] = partRange(n, parts, part);
      int64_t ones = 0;
      int64_t all = 0;
      for (size_t p = begin; p < end; ++p) {
        const int64_t w = static_cast<int64_t>(weight[p]);
        // The comparison gives 0 or 1, and its negation a mask of no bits or all bits, so w is
        // added without a branch: weight 3 adds 3 for label 1 and 0 for label 0.
        ones += w & (int64_t{0} - static_cast<int64_t>(label[p] != 0));
        all += w;
      }
      // Each part writes only its own slot, once, so the threads need no lock.
      partSums[part] = {ones, all};
    });
    int64_t ones = 0;
    int64_t all = 0;
    for (const std::array<int64_t, 2>& sums : partSums) {
      ones += sums[0];
      all += sums[1];
    }
    stats[0] = static_cast<double>(all - ones);
    stats[1] = static_cast<double>(ones);
  } else if (countedWeights()) {
    std::vector<int64_t> counts(statsSize, 0);
    for (size_t p = 0; p < n; ++p)
      counts[label[p]] += static_cast<int64_t>(weight[p]);
    for (size_t k = 0; k < statsSize; ++k)
      stats[k] = static_cast<double>(counts[k]);
  } else {
    // Fractional weights round differently in another order, so this sum stays on one thread in
    // index order.
    for (size_t p = 0; p < n; ++p) {
      stats[label[p]] = static_cast<double>(weight[p]) + stats[label[p]];
    }
  }
  UnivariateSplitCandidate root = rootCandidate(n);
  // Ranges include both ends, hence n - 1 for the last sample.
  root.impurity = score(stats, 0, n - 1);
  partitionStats.write(0, n - 1, stats);
  return root;
}

unsigned long ClassificationSplitter::predict(const UnivariateSplitCandidate& c) {
  size_t size = 0;
  const double* stats = storedStats(c, size);
  return heaviest(stats, size);
}

unsigned long ClassificationSplitter::leafOutputs(const UnivariateSplitCandidate& c,
                                                  Stats& out) {
  size_t size = 0;
  const double* stats = storedStats(c, size);
  out.assign(stats, stats + size);
  return heaviest(stats, size);
}

unsigned long ClassificationSplitter::heaviest(const double* stats, size_t size) {
  unsigned long best = 0;
  for (size_t k = 1; k < size; ++k) {
    // Strict, so totals 2, 5, 5 give class 1; an empty array gives 0.
    if (stats[k] > stats[best]) best = k;
  }
  return best;
}
