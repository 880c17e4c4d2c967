/*
 * Guards the input of categorical training and prepares it: samples are the columns of X and
 * features its rows, so lengths are compared with n_cols and feature indices with n_rows.
 */
#include "categorical/training_checks.hpp"

#include <stdexcept>

void requireOneTargetPerSample(size_t labelCount, const arma::Mat<float>& X) {
  if (labelCount != X.n_cols) throw std::invalid_argument("y length must equal X.n_cols");
}

void requireFeaturesInRange(const arma::Col<unsigned long long>& features,
                            const arma::Mat<float>& X) {
  for (const unsigned long long f : features) {
    // Indices count from 0: with 5 rows, 4 passes and 5 throws.
    if (f >= X.n_rows) throw std::invalid_argument("feature index out of range for X");
  }
}

void requireWeightsPerSample(const arma::Row<float>& sampleWeights, const arma::Mat<float>& X) {
  if (!sampleWeights.is_empty() && sampleWeights.n_elem != X.n_cols) {
    throw std::invalid_argument("sample_weights length must match X.n_cols");
  }
}

std::vector<size_t> toFeatureIndices(const arma::Col<unsigned long long>& features) {
  return std::vector<size_t>(features.begin(), features.end());
}

const arma::Row<float>& effectiveWeights(const arma::Row<float>& sampleWeights,
                                         const arma::Mat<float>& X, arma::Row<float>& ones) {
  if (!sampleWeights.is_empty()) return sampleWeights;
  // The result refers to the caller's row, which must outlive it; non-empty weights leave that row
  // untouched.
  ones.ones(X.n_cols);
  return ones;
}
