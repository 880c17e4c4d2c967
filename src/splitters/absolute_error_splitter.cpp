#include "splitters/absolute_error_splitter.hpp"

AbsoluteErrorSplitter::AbsoluteErrorSplitter(arma::Row<float>& values, arma::Row<float>& weights,
                                             arma::Mat<float>& targets)
    : Splitter(values, weights, 0),
      targets(&targets),
      tree(arma::Row<float>(targets.row(0)), weights) {
  buildWeightPrefix();
}

UnivariateSplitCandidate AbsoluteErrorSplitter::makeRoot() {
  const size_t n = targets->n_cols;
  UnivariateSplitCandidate root = rootCandidate(n);
  root.impurity = score(emptyStats, 0, n - 1);
  return root;
}

float AbsoluteErrorSplitter::predict(const UnivariateSplitCandidate& c) {
  return static_cast<float>(getMedianQuantileStats(c.start, c.end).median);
}
