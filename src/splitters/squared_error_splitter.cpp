#include "splitters/squared_error_splitter.hpp"

#include <stdexcept>

SquaredErrorSplitter::SquaredErrorSplitter(arma::Row<float>& values, arma::Row<float>& weights,
                                           arma::Mat<float>& targets)
    : Splitter(values, weights, 2), targets(&targets) {
  buildWeightPrefix();
}

UnivariateSplitCandidate SquaredErrorSplitter::makeRoot() {
  const size_t n = targets->n_cols;
  // Same report as the matrix library's checked access to element (0, p).
  if (n > 0 && targets->n_rows == 0) {
    throw std::out_of_range("Mat::operator(): index out of bounds");
  }
  const float* weight = weights->memptr();
  Stats stats(statsSize, 0.0);
  for (size_t p = 0; p < n; ++p) {
    const double y = target(p);
    const double w = weight[p];
    stats[0] += w * y;
    stats[1] += (y * w) * y;
  }
  UnivariateSplitCandidate root = rootCandidate(n);
  root.impurity = squaredError(stats, root.weight);
  partitionStats.write(0, n - 1, stats);
  return root;
}

float SquaredErrorSplitter::predict(const UnivariateSplitCandidate& c) {
  if (c.weight <= 0) {
    throw std::runtime_error("Not possible to have a partition of weight 0 for a decision tree");
  }
  return static_cast<float>(getStats(c)[0] / c.weight);
}
