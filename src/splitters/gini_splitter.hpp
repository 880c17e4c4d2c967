#pragma once

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <armadillo>
#include <cstddef>
#include <utility>

#include "splitters/classification_splitter.hpp"
#include "splitters/criterion.hpp"
#include "tree/univariate_split_candidate.hpp"

class GiniSplitter final : public ClassificationSplitter {
 public:
  GiniSplitter(arma::Row<float>& values, arma::Row<float>& weights,
               arma::Row<unsigned long>& labels, size_t numClasses)
      : ClassificationSplitter(values, weights, labels, numClasses) {}
  ~GiniSplitter() override = default;

  double score(const Stats& stats, size_t, size_t) override { return gini(stats); }
  double score(const UnivariateSplitCandidate& c) override {
    return score(getStats(c), c.start, c.end);
  }
  bool findBestSplit(UnivariateSplitCandidate& c, size_t minLeafSize) override {
    return searchBestSplit(*this, c, minLeafSize);
  }

  // Both sides of a boundary, one per lane: the same sums, divisions and products as gini(), so
  // each lane's result is gini()'s bit for bit, while a two-lane division costs about what one
  // costs. Sides without positive weight take gini()'s own path.
  template <typename Self>
  static std::pair<double, double> scoreSides(Self&, const Stats& left, size_t, size_t, double,
                                              const Stats& right, size_t, size_t, double) {
#ifdef __SSE2__
    const size_t numClasses = left.size();
    if (numClasses != 0 && numClasses == right.size()) {
      const double* l = left.data();
      const double* r = right.data();
      __m128d total = _mm_setzero_pd();
      for (size_t k = 0; k < numClasses; ++k)
        total = _mm_add_pd(total, _mm_set_pd(r[k], l[k]));
      if (_mm_movemask_pd(_mm_cmpgt_pd(total, _mm_setzero_pd())) == 3) {
        __m128d sumOfSquares = _mm_setzero_pd();
        for (size_t k = 0; k < numClasses; ++k) {
          const __m128d share = _mm_div_pd(_mm_set_pd(r[k], l[k]), total);
          sumOfSquares = _mm_add_pd(sumOfSquares, _mm_mul_pd(share, share));
        }
        double both[2];
        _mm_storeu_pd(both, _mm_sub_pd(_mm_set1_pd(1.0), sumOfSquares));
        return {both[0], both[1]};
      }
    }
#endif
    return {gini(left), gini(right)};
  }

  // Criterion::gini(stats, sum of stats), inline for the boundary walk. Each share is divided
  // once and squared, which rounds exactly like dividing twice.
  static double gini(const Stats& stats) {
    const double total = totalWeight(stats);
    if (total <= 0.0) return 0.0;
    if (stats.empty()) return 1.0;
    double sumOfSquares = 0.0;
    for (const double w : stats) {
      const double share = w / total;
      sumOfSquares += share * share;
    }
    return 1.0 - sumOfSquares;
  }
};
