#include "splitters/classification_splitter.hpp"

#include <cstdint>
#include <vector>

ClassificationSplitter::ClassificationSplitter(arma::Row<float>& values, arma::Row<float>& weights,
                                               arma::Row<unsigned long>& labels, size_t numClasses)
    : Splitter(values, weights, numClasses), labels(&labels) {
  buildWeightPrefix();
}

UnivariateSplitCandidate ClassificationSplitter::makeRoot() {
  const size_t n = labels->n_cols;
  const unsigned long* label = labels->memptr();
  const float* weight = weights->memptr();
  Stats stats(statsSize, 0.0);
  if (countedWeights()) {
    // Exact integers: counted as such, they are the very doubles the float adds would give.
    std::vector<int64_t> counts(statsSize, 0);
    for (size_t p = 0; p < n; ++p)
      counts[label[p]] += static_cast<int64_t>(weight[p]);
    for (size_t k = 0; k < statsSize; ++k)
      stats[k] = static_cast<double>(counts[k]);
  } else {
    for (size_t p = 0; p < n; ++p) {
      stats[label[p]] = static_cast<double>(weight[p]) + stats[label[p]];
    }
  }
  UnivariateSplitCandidate root = rootCandidate(n);
  root.impurity = score(stats, 0, n - 1);
  partitionStats.write(0, n - 1, stats);
  return root;
}

unsigned long ClassificationSplitter::predict(const UnivariateSplitCandidate& c) {
  size_t size = 0;
  const double* stats = storedStats(c, size);
  unsigned long best = 0;
  for (size_t k = 1; k < size; ++k) {
    if (stats[k] > stats[best]) best = k;
  }
  return best;
}
