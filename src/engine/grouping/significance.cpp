/*
 * Turns the sums of two groups into a p-value, through the normal tail for proportions and
 * Student's t tail for means. The t tail is computed from the incomplete beta function, which is
 * evaluated by a continued fraction. Degenerate groups are answered before a division could fail.
 */
#include "engine/grouping/significance.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Lentz's continued fraction of I_x(a, b), valid for x < (a + 1) / (a + b + 2).
double betaFraction(double x, double a, double b) {
  constexpr double kTiny = 1e-300;
  constexpr double kEpsilon = 1e-15;
  double c = 1.0;
  double d = 1.0 - (a + b) * x / (a + 1.0);
  // A vanishing denominator is replaced by a tiny one so that the recurrence can go on dividing.
  if (std::fabs(d) < kTiny) d = kTiny;
  d = 1.0 / d;
  double h = d;
  // Each round applies two terms of the fraction and stops once the second barely changes h; after
  // 500 rounds the current estimate is returned.
  for (int m = 1; m <= 500; ++m) {
    const double m2 = 2.0 * m;
    double term = m * (b - m) * x / ((a + m2 - 1.0) * (a + m2));
    d = 1.0 + term * d;
    c = 1.0 + term / c;
    d = 1.0 / (std::fabs(d) < kTiny ? kTiny : d);
    c = std::fabs(c) < kTiny ? kTiny : c;
    h *= d * c;
    term = -(a + m) * (a + b + m) * x / ((a + m2) * (a + m2 + 1.0));
    d = 1.0 + term * d;
    c = 1.0 + term / c;
    d = 1.0 / (std::fabs(d) < kTiny ? kTiny : d);
    c = std::fabs(c) < kTiny ? kTiny : c;
    const double step = d * c;
    h *= step;
    if (std::fabs(step - 1.0) < kEpsilon) break;
  }
  return h;
}

}  // namespace

double regularizedIncompleteBeta(double x, double a, double b) {
  if (x <= 0.0) return 0.0;
  if (x >= 1.0) return 1.0;
  const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) +
                                a * std::log(x) + b * std::log1p(-x));
  if (x < (a + 1.0) / (a + b + 2.0)) return front * betaFraction(x, a, b) / a;
  // Uses I_x(a, b) = 1 - I_(1-x)(b, a) where the fraction is outside its range: for a = 5, b = 0.5
  // the switch is at x = 0.8.
  return 1.0 - front * betaFraction(1.0 - x, b, a) / b;
}

double twoProportionPValue(double e1, double w1, double e2, double w2) {
  if (!(w1 > 0.0) || !(w2 > 0.0)) return 1.0;
  const double pooled = (e1 + e2) / (w1 + w2);
  const double variance = pooled * (1.0 - pooled) * (1.0 / w1 + 1.0 / w2);
  if (!(variance > 0.0)) return 1.0;
  const double z = (e1 / w1 - e2 / w2) / std::sqrt(variance);
  // erfc gives both normal tails at once: 10 of 100 against 20 of 100 has z about -1.98 and p
  // about 0.048.
  return std::erfc(std::fabs(z) / std::sqrt(2.0));
}

double welchPValue(double w1, double s1, double q1, double w2, double s2, double q2) {
  if (!(w1 > 1.0) || !(w2 > 1.0)) return 1.0;
  const double m1 = s1 / w1;
  const double m2 = s2 / w2;
  // Sums of squares minus squared sums cancel badly when a group's targets are equal.
  const double v1 = std::max(0.0, (q1 - s1 * m1) / (w1 - 1.0));
  const double v2 = std::max(0.0, (q2 - s2 * m2) / (w2 - 1.0));
  const double a = v1 / w1;
  const double b = v2 / w2;
  const double se2 = a + b;
  if (!(se2 > 0.0)) return m1 == m2 ? 1.0 : 0.0;
  const double t = (m1 - m2) / std::sqrt(se2);
  // Welch-Satterthwaite degrees of freedom, generally fractional; two groups of weight 10 with
  // equal variances give 18.
  const double df = se2 * se2 / (a * a / (w1 - 1.0) + b * b / (w2 - 1.0));
  // t = 0 makes the argument 1 and the p-value 1; a growing |t| drives both towards 0.
  return regularizedIncompleteBeta(df / (df + t * t), 0.5 * df, 0.5);
}
