#pragma once

#include <armadillo>
#include <cmath>
#include <cstddef>
#include <utility>

#include "splitters/boundary_walk.hpp"
#include "splitters/classification_splitter.hpp"
#include "splitters/criterion.hpp"
#include "splitters/entropy_terms.hpp"
#include "tree/univariate_split_candidate.hpp"

class EntropySplitter final : public ClassificationSplitter {
 public:
  EntropySplitter(arma::Row<float>& values, arma::Row<float>& weights,
                  arma::Row<unsigned long>& labels, size_t numClasses,
                  const Parallel* parallel = nullptr)
      : ClassificationSplitter(values, weights, labels, numClasses, parallel) {}
  ~EntropySplitter() override = default;

  double score(const Stats& stats, size_t, size_t) override { return entropy(stats); }
  double score(const UnivariateSplitCandidate& c) override {
    return score(getStats(c), c.start, c.end);
  }
  bool findBestSplit(UnivariateSplitCandidate& c, size_t minLeafSize) override {
    if (statsSize == 2 && screenable()) return walkTwoClasses<TwoClasses>(c, minLeafSize);
    return searchBestSplit(*this, c, minLeafSize);
  }

  // Two-class entropy for the register walk; nothing rules a boundary out unscored.
  struct TwoClasses {
    static std::pair<double, double> scores(double l0, double l1, double r0, double r1, double,
                                            double) {
      return {side(l0, l1), side(r0, r1)};
    }
    // entropy() of the stats {c0, c1}.
    static double side(double c0, double c1) {
      const double total = (0.0 + c0) + c1;
      if (total <= 0.0) return 0.0;
      double bits = 0.0;
      if (!(c0 <= 0.0)) bits -= std::log2(c0 / total) * (c0 / total);
      if (!(c1 <= 0.0)) bits -= std::log2(c1 / total) * (c1 / total);
      return bits;
    }
    // scores() on whole class weights, its log2 terms looked up on sides light enough.
    static std::pair<double, double> countedScores(int64_t l0, int64_t l1, int64_t r0, int64_t r1,
                                                   double lw, double rw) {
      if (l0 + l1 > EntropyTerms::kMaxTotal || r0 + r1 > EntropyTerms::kMaxTotal) {
        return scores(static_cast<double>(l0), static_cast<double>(l1), static_cast<double>(r0),
                      static_cast<double>(r1), lw, rw);
      }
      return {countedSide(l0, l1), countedSide(r0, r1)};
    }
    // side(c0, c1) for whole c0 + c1 <= EntropyTerms::kMaxTotal, in its order of operations.
    static double countedSide(int64_t c0, int64_t c1) {
      const int64_t total = c0 + c1;
      if (total <= 0) return 0.0;
      const double* term = EntropyTerms::side(total);
      double bits = 0.0;
      if (c0 > 0) bits -= term[c0];
      if (c1 > 0) bits -= term[c1];
      return bits;
    }
    static bool beaten(double, double, double, double, double, double, double) { return false; }

    // With every side weight its class totals' sum, the proxy is -(t log2 t - c0 log2 c0 -
    // c1 log2 c1) summed over both sides; moving class k onto the left changes it at the rate
    // log2((ck * tr) / (tl * rk)), ck and rk the class's totals on the left and the right, tl
    // and tr the sides' weights, all positive.
    static constexpr bool kEdgeSlopes = true;
    static double edgeSlope(int64_t own, int64_t ownRight, int64_t left, int64_t right) {
      return std::log2((static_cast<double>(own) * static_cast<double>(right)) /
                       (static_cast<double>(left) * static_cast<double>(ownRight)));
    }

    // When each side's weight is its class total exactly, side weight times entropy is
    // t log2 t - c0 log2 c0 - c1 log2 c1; moving a whole weight w changes it by at most
    // w (log2 W + log2 e), W the node's weight, so the proxy moves no faster. A computed
    // proxy is within 16 ulp of the node weight of that (shares, logs, products, sums), so a
    // boundary whose proxy fell short of best is followed by none that beats best until the
    // left weight has grown by the gap over that rate, less 1e-12 of the magnitudes.
    static double reach(double lw, double rw, double proxy, double best) {
      const double slack = 1e-12 * (lw + rw + std::fabs(best) + std::fabs(proxy));
      // ilogb(W) + 1 bounds log2 W from above; 1.5 bounds log2 e.
      const double rate = static_cast<double>(std::ilogb(lw + rw)) + 2.5;
      return ((best - proxy) - slack) / rate;
    }
  };

  // Criterion::entropy(stats, sum of stats), inline for the boundary walk.
  static double entropy(const Stats& stats) {
    const double total = totalWeight(stats);
    if (total <= 0.0 || stats.empty()) return 0.0;
    double bits = 0.0;
    for (const double w : stats) {
      if (w <= 0.0) continue;
      const double share = w / total;
      bits -= std::log2(share) * share;
    }
    return bits;
  }
};
