#pragma once

#include <armadillo>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "categorical/indicator_set.hpp"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

// Indicators read from a float matrix with one column per sample and one row per
// indicator (a one-hot encoding): row r of sample s is set when X(r, s) >= 0.5.
// A light view: copies share the matrix.
class IndicatorMatrix {
 public:
  IndicatorMatrix(const arma::Mat<float>& X) : X_(&X) {}  // NOLINT: a matrix is a source

  const arma::Mat<float>& matrix() const { return *X_; }
  size_t sampleCount() const { return X_->n_cols; }
  size_t rowCount() const { return X_->n_rows; }

  // Unchecked: sample and row must be in range.
  bool isSet(size_t sample, size_t row) const { return indicatorSet(X_->colptr(sample)[row]); }

  bool anySet(size_t sample, const std::vector<size_t>& rows) const {
    const float* column = X_->colptr(sample);
    bool set = false;
    for (const size_t r : rows)
      set = set || indicatorSet(column[r]);
    return set;
  }

  // Bit r: row firstRow + r of the sample is set, for r < span <= 64.
  uint64_t bits(size_t sample, size_t firstRow, size_t span) const;

  // A hint that the sample's rows are read soon.
  void prefetch(size_t sample, size_t firstRow, size_t span) const {
    const float* first = X_->colptr(sample) + firstRow;
    __builtin_prefetch(first);
    __builtin_prefetch(first + (span - 1));
  }

 private:
  const arma::Mat<float>* X_;
};

inline uint64_t IndicatorMatrix::bits(size_t sample, size_t firstRow, size_t span) const {
  const float* first = X_->colptr(sample) + firstRow;
  uint64_t bits = 0;
  size_t r = 0;
#if defined(__SSE__)
  const __m128 half = _mm_set1_ps(0.5f);
  // An ordered compare: a NaN lane comes out clear, as in indicatorSet.
  for (; r + 4 <= span; r += 4) {
    const int set = _mm_movemask_ps(_mm_cmpge_ps(_mm_loadu_ps(first + r), half));
    bits |= static_cast<uint64_t>(set) << r;
  }
#endif
  for (; r < span; ++r)
    bits |= uint64_t{indicatorSet(first[r])} << r;
  return bits;
}
