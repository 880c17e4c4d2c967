#pragma once

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <armadillo>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "splitters/boundary_walk.hpp"
#include "splitters/classification_splitter.hpp"
#include "splitters/criterion.hpp"
#include "tree/univariate_split_candidate.hpp"

class GiniSplitter final : public ClassificationSplitter {
 public:
  GiniSplitter(arma::Row<float>& values, arma::Row<float>& weights,
               arma::Row<unsigned long>& labels, size_t numClasses,
               const Parallel* parallel = nullptr)
      : ClassificationSplitter(values, weights, labels, numClasses, parallel) {}
  ~GiniSplitter() override = default;

  double score(const Stats& stats, size_t, size_t) override { return gini(stats); }
  double score(const UnivariateSplitCandidate& c) override {
    return score(getStats(c), c.start, c.end);
  }
  bool findBestSplit(UnivariateSplitCandidate& c, size_t minLeafSize) override {
    if (statsSize == 2 && screenable()) return walkTwoClasses<TwoClasses>(c, minLeafSize);
    return searchBestSplit(*this, c, minLeafSize);
  }

  // Two-class Gini for the screened walk.
  struct TwoClasses {
    // gini() of both sides, in scoreSides' lanes.
    static std::pair<double, double> scores(double l0, double l1, double r0, double r1, double,
                                            double) {
#ifdef __SSE2__
      const __m128d zero = _mm_setzero_pd();
      const __m128d c0 = _mm_set_pd(r0, l0);
      const __m128d c1 = _mm_set_pd(r1, l1);
      const __m128d total = _mm_add_pd(_mm_add_pd(zero, c0), c1);
      if (_mm_movemask_pd(_mm_cmpgt_pd(total, zero)) == 3) {
        const __m128d s0 = _mm_div_pd(c0, total);
        const __m128d s1 = _mm_div_pd(c1, total);
        const __m128d sumOfSquares =
            _mm_add_pd(_mm_add_pd(zero, _mm_mul_pd(s0, s0)), _mm_mul_pd(s1, s1));
        double both[2];
        _mm_storeu_pd(both, _mm_sub_pd(_mm_set1_pd(1.0), sumOfSquares));
        return {both[0], both[1]};
      }
#endif
      return {side(l0, l1), side(r0, r1)};
    }

    // scores() on whole class weights.
    static std::pair<double, double> countedScores(int64_t l0, int64_t l1, int64_t r0, int64_t r1,
                                                   double lw, double rw) {
      return scores(static_cast<double>(l0), static_cast<double>(l1), static_cast<double>(r0),
                    static_cast<double>(r1), lw, rw);
    }

    // gini() of the stats {c0, c1}.
    static double side(double c0, double c1) {
      const double total = (0.0 + c0) + c1;
      if (total <= 0.0) return 0.0;
      const double s0 = c0 / total;
      const double s1 = c1 / total;
      return 1.0 - ((0.0 + s0 * s0) + s1 * s1);
    }

    // With t = 0 + c0 + c1 as gini() sums it, a side scores (t^2 - c0^2 - c1^2) / t^2 to within
    // 6 ulp of H / t^2, H = t^2 + c0^2 + c1^2 (shares, squares, their sum, one minus).
    // Multiplied by both t^2, the proxy and that error bound need no division; 1e-12 covers
    // the bound and this test's own rounding many times over. Tiny sides and overflow are left
    // to the exact score.
    static bool beaten(double l0, double l1, double r0, double r1, double lw, double rw,
                       double best) {
      constexpr double kTiny = 1e-30;
      const double tl = (0.0 + l0) + l1;
      const double tr = (0.0 + r0) + r1;
      if (!(tl >= kTiny && tr >= kTiny && lw >= kTiny && rw >= kTiny)) return false;
      const double tl2 = tl * tl;
      const double tr2 = tr * tr;
      const double squaresL = l0 * l0 + l1 * l1;
      const double squaresR = r0 * r0 + r1 * r1;
      const double both = tl2 * tr2;
      const double explained = rw * (tr2 - squaresR) * tl2 + lw * (tl2 - squaresL) * tr2;
      const double scale = rw * (tr2 + squaresR) * tl2 + lw * (tl2 + squaresL) * tr2;
      const double margin = 1e-12 * (scale + std::fabs(best) * both);
      return margin < std::numeric_limits<double>::infinity() && best * both + explained >= margin;
    }

    // Its corners cost no log2: blocks are bounded on them alone.
    static constexpr bool kEdgeSlopes = false;
    static double edgeSlope(int64_t, int64_t, int64_t, int64_t) { return 0.0; }

    // When each side's weight is its class total exactly, side weight times Gini is
    // 2 c0 c1 / t, which moves by at most twice the weight moved; a computed proxy is within
    // 20 ulp of the node weight of that (H / t^2 <= 2 above). So a boundary whose proxy fell
    // short of best by a gap is followed by none that beats best until the left weight has
    // grown by half the gap, less 1e-12 of the magnitudes for rounding.
    static double reach(double lw, double rw, double proxy, double best) {
      const double slack = 1e-12 * (lw + rw + std::fabs(best) + std::fabs(proxy));
      return 0.5 * ((best - proxy) - slack);
    }
  };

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
