#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "splitters/squared_error_splitter.hpp"

// The squared-error walk for walkScreened (screened_walk.hpp): SumsMover's four running sums and
// scoreSides' arithmetic, plus a division-free test that rules most boundaries out.
//
// For a side of weight W with sums S1 (w*y) and S2 (w*y*y), W * squaredError is
// S2 - S1^2 / W to within 15 ulp of Q = |S2| + 3 * S1^2 / W (the mean, its products, the
// sum, the division and the product by W each round once), so the proxy of a boundary is
// -(S2l + S2r) + S1l^2 / Wl + S1r^2 / Wr to within 15 ulp of Ql + Qr. Multiplied by
// Wl * Wr, neither that nor the bound divides. The margin 1e-12 covers the bound and the
// test's own rounding many times over. The walk runs only on finite targets and weights that
// are finite and not negative, so no sum overflows; sides lighter than 1e-30 go to the exact
// score, which keeps every product of the test far from underflow.
class SquaredErrorWalker {
 public:
  SquaredErrorWalker(const float* target, size_t stride, const float* weight)
      : target(target), stride(stride), weight(weight) {}

  void start(const std::vector<double>& left, const std::vector<double>& right) {
    leftWy = left[0];
    leftWyy = left[1];
    rightWy = right[0];
    rightWyy = right[1];
  }

  void move(size_t p) {
    SquaredErrorSplitter::moveSums(target[p * stride], weight[p], rightWy, rightWyy, leftWy,
                                   leftWyy);
  }

  std::pair<double, double> scores(double leftWeight, double rightWeight) const {
    return SquaredErrorSplitter::scoreSums(leftWy, leftWyy, leftWeight, rightWy, rightWyy,
                                           rightWeight);
  }

  bool beaten(double leftWeight, double rightWeight, double best) const {
    constexpr double kTiny = 1e-30;
    if (!(leftWeight >= kTiny && rightWeight >= kTiny)) return false;
    const double both = leftWeight * rightWeight;
    const double explained = leftWy * leftWy * rightWeight + rightWy * rightWy * leftWeight;
    const double squares = leftWyy + rightWyy;
    const double margin =
        1e-12 *
        (3.0 * explained + (std::fabs(leftWyy) + std::fabs(rightWyy) + std::fabs(best)) * both);
    return margin < std::numeric_limits<double>::infinity() &&
           (best + squares) * both - explained >= margin;
  }

  // A block's summary: the four sums at its end, then the sum of |w*y| over its samples, which
  // bounds how far either side's S1 moves along it (0 for a block inside one run of tied
  // values, which the walk never bounds).
  static constexpr bool kBlocks = true;
  // Its sums are the walk's, in walk order: the survey adds them up on one thread, and only
  // their reach and the blocks' ends are taken in parts.
  static constexpr bool kSurveyInParts = false;
  static constexpr bool kReachInParts = true;
  static constexpr size_t kSummarySize = 5;
  void save(double* state) const {
    state[0] = leftWy;
    state[1] = leftWyy;
    state[2] = rightWy;
    state[3] = rightWyy;
  }
  void load(const double* state) {
    leftWy = state[0];
    leftWyy = state[1];
    rightWy = state[2];
    rightWyy = state[3];
  }
  // The walk's sums past samples first..last, saved into the summary.
  void passSums(size_t first, size_t last, double* summary) {
    for (size_t p = first; p <= last; ++p)
      move(p);
    save(summary);
  }
  // The sum of |w*y| over samples first..last. Apart from the walk's sums, in any order: it
  // only feeds the bound.
  double reachOf(size_t first, size_t last) const {
    double reach[4] = {0, 0, 0, 0};
    size_t p = first;
    for (; p + 4 <= last + 1; p += 4) {
      for (size_t k = 0; k < 4; ++k)
        reach[k] += std::fabs(static_cast<double>(weight[p + k]) * target[(p + k) * stride]);
    }
    for (; p <= last; ++p)
      reach[0] += std::fabs(static_cast<double>(weight[p]) * target[p * stride]);
    return (reach[0] + reach[1]) + (reach[2] + reach[3]);
  }
  // Along the block a side's S1 lies within the block's reach of its value at either end, so
  // its magnitude stays below half the sum of both ends' magnitudes and the reach. Hence no
  // proxy of the block exceeds max S1l^2 / Wl + max S1r^2 / Wr - min(S2l + S2r), Wl at the
  // block's entry (it only grows along the block) and Wr at its exit (it only shrinks);
  // S2l + S2r is constant but for rounding, so its value at either end stands for the block.
  // That rounding, the reach's own and the proxies' 15 ulp lie far inside 1e-12 of the
  // magnitudes.
  bool blockBeaten(const double* entry, const double* exit, double lwEntry, double rwExit,
                   double best) const {
    constexpr double kTiny = 1e-30;
    if (!(lwEntry >= kTiny && rwExit >= kTiny)) return false;
    const double reach = exit[4];
    const double leftPeak = 0.5 * ((std::fabs(entry[0]) + std::fabs(exit[0])) + reach);
    const double rightPeak = 0.5 * ((std::fabs(entry[2]) + std::fabs(exit[2])) + reach);
    const double explained = leftPeak * leftPeak / lwEntry + rightPeak * rightPeak / rwExit;
    const double squaresEntry = entry[1] + entry[3];
    const double squaresExit = exit[1] + exit[3];
    const double magnitude = std::fabs(entry[1]) + std::fabs(entry[3]) + std::fabs(exit[1]) +
                             std::fabs(exit[3]) + 3.0 * explained + std::fabs(best);
    const double highest = explained - std::min(squaresEntry, squaresExit);
    return highest + 1e-12 * magnitude <= best;
  }

  void scoredEnd(double, double*) const {}
  void fellShort(double, double, double, double) {}

  void keep() {
    keptSums[0] = leftWy;
    keptSums[1] = leftWyy;
    keptSums[2] = rightWy;
    keptSums[3] = rightWyy;
  }

  void kept(double* left, double* right) const {
    left[0] = keptSums[0];
    left[1] = keptSums[1];
    right[0] = keptSums[2];
    right[1] = keptSums[3];
  }

 private:
  const float* target;
  size_t stride;
  const float* weight;
  double leftWy = 0, leftWyy = 0, rightWy = 0, rightWyy = 0;
  double keptSums[4] = {0, 0, 0, 0};
};
