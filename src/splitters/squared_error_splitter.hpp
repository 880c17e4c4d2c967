#pragma once

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <armadillo>
#include <cstddef>
#include <utility>

#include "splitters/criterion.hpp"
#include "splitters/splitter.hpp"
#include "tree/univariate_split_candidate.hpp"

// Node statistics are {sum of w*y, sum of w*y*y}; the weight of a range always comes from the
// weight prefix, so scoring either side of a boundary is constant-time.
class SquaredErrorSplitter final : public Splitter<double, float> {
 public:
  // targets is a 1 x n matrix in the same order as values and weights. The weights are checked
  // on the threads parallel lends, if any.
  SquaredErrorSplitter(arma::Row<float>& values, arma::Row<float>& weights,
                       arma::Mat<float>& targets, const Parallel* parallel = nullptr);
  ~SquaredErrorSplitter() override = default;

  UnivariateSplitCandidate makeRoot() override;
  float predict(const UnivariateSplitCandidate& c) override;
  float leafOutputs(const UnivariateSplitCandidate& c, Stats& out) override;
  void copyStats(const UnivariateSplitCandidate& c, Stats& out) override {
    size_t size = 0;
    const double* stats = storedStats(c, size);
    out.assign(stats, stats + size);
  }

  double score(const Stats& stats, size_t first, size_t last) override {
    if (last < first) return squaredError(stats, 0.0);
    return squaredError(stats, prefix()[last + 1] - prefix()[first]);
  }
  // In the walk a side's weight is the very prefix difference score() would compute.
  static double scoreSide(SquaredErrorSplitter&, const Stats& stats, size_t, size_t,
                          double weight) {
    return squaredError(stats, weight);
  }
  // Both sides of a boundary, one per lane, with squaredError()'s operations in its order: each
  // lane's result is squaredError()'s bit for bit, and a two-lane division costs about one.
  template <typename Self>
  static std::pair<double, double> scoreSides(Self&, const Stats& left, size_t, size_t,
                                              double leftWeight, const Stats& right, size_t, size_t,
                                              double rightWeight) {
    return scoreSums(left[0], left[1], leftWeight, right[0], right[1], rightWeight);
  }
  // Moves the sample of target y and weight w from one side's sums (w*y, w*y*y) to the
  // other's, in the order every walk adds them.
  static void moveSums(double y, float w, double& fromWy, double& fromWyy, double& toWy,
                       double& toWyy) {
    const double wy = static_cast<double>(w) * y;
    fromWy -= wy;
    toWy += wy;
    const double wyy = wy * y;
    fromWyy -= wyy;
    toWyy += wyy;
  }
  static std::pair<double, double> scoreSums(double leftWy, double leftWyy, double leftWeight,
                                             double rightWy, double rightWyy, double rightWeight) {
#ifdef __SSE2__
    const __m128d total = _mm_set_pd(rightWeight, leftWeight);
    if (_mm_movemask_pd(_mm_cmpgt_pd(total, _mm_setzero_pd())) == 3) {
      const __m128d sumWy = _mm_set_pd(rightWy, leftWy);
      const __m128d sumWyy = _mm_set_pd(rightWyy, leftWyy);
      const __m128d mean = _mm_div_pd(sumWy, total);
      const __m128d spread =
          _mm_add_pd(_mm_sub_pd(sumWyy, _mm_mul_pd(_mm_add_pd(mean, mean), sumWy)),
                     _mm_mul_pd(mean, _mm_mul_pd(total, mean)));
      double both[2];
      _mm_storeu_pd(both, _mm_div_pd(spread, total));
      return {both[0], both[1]};
    }
#endif
    return {squaredError(leftWy, leftWyy, leftWeight),
            squaredError(rightWy, rightWyy, rightWeight)};
  }

  double score(const UnivariateSplitCandidate& c) override {
    return score(getStats(c), c.start, c.end);
  }

  void moveSample(Stats& from, Stats& to, size_t p) override {
    const double y = target(p);
    const double wy = static_cast<double>(weights->at(p)) * y;
    from[0] -= wy;
    to[0] += wy;
    const double wyy = wy * y;
    from[1] -= wyy;
    to[1] += wyy;
  }

  // moveSample for the boundary walk: the same operations on the four running sums, kept in
  // registers between the boundaries that read the side vectors.
  class SumsMover {
   public:
    SumsMover(const SquaredErrorSplitter& s, Stats& from, Stats& to)
        : target(s.targets->memptr()),
          stride(s.targets->n_rows),
          weight(s.weights->memptr()),
          from(from),
          to(to),
          fromWy(from[0]),
          fromWyy(from[1]),
          toWy(to[0]),
          toWyy(to[1]) {}

    void operator()(size_t p) {
      moveSums(target[p * stride], weight[p], fromWy, fromWyy, toWy, toWyy);
    }

    void sync() {
      from[0] = fromWy;
      from[1] = fromWyy;
      to[0] = toWy;
      to[1] = toWyy;
    }

   private:
    const float* target;
    size_t stride;
    const float* weight;
    Stats& from;
    Stats& to;
    double fromWy;
    double fromWyy;
    double toWy;
    double toWyy;
  };
  static SumsMover sampleMover(SquaredErrorSplitter& self, Stats& from, Stats& to) {
    return SumsMover(self, from, to);
  }

  bool findBestSplit(UnivariateSplitCandidate& c, size_t minLeafSize) override;

  // Criterion::squaredError, inline for the boundary walk.
  static double squaredError(const Stats& stats, double total) {
    return squaredError(stats[0], stats[1], total);
  }
  static double squaredError(double sumWy, double sumWyy, double total) {
    if (total <= 0.0) return 0.0;
    const double mean = sumWy / total;
    // Not clamped: rounding may leave a constant target slightly negative.
    return (sumWyy - (mean + mean) * sumWy + mean * (total * mean)) / total;
  }

  const arma::Mat<float>* targets;

 private:
  const arma::Mat<float>* finiteTargetsChecked = nullptr;
  bool targetsFinite = false;

  // Whether the screened walk applies: finite targets and Splitter::screenable. Taken once.
  bool screenedWalkApplies();

  double target(size_t p) const {
    return targets->at(0, p);
  }
};
