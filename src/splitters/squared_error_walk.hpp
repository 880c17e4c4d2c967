#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "splitters/squared_error_splitter.hpp"

// The squared-error walk for Splitter::walkScreened: SumsMover's four running sums and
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
        1e-12 * (3.0 * explained +
                 (std::fabs(leftWyy) + std::fabs(rightWyy) + std::fabs(best)) * both);
    return margin < std::numeric_limits<double>::infinity() &&
           (best + squares) * both - explained >= margin;
  }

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
