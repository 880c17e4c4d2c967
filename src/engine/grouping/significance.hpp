#pragma once

// Two-sided p-values of the tests that tell two adjacent groups apart. Weights are counts.

// Two-proportion z-test with the pooled rate: events e1 of weight w1 against e2 of w2. Two
// groups whose pooled rate is 0 or 1 (no spread) have p-value 1; a weightless group has
// p-value 1.
double twoProportionPValue(double e1, double w1, double e2, double w2);

// Welch's t-test of two weighted means from each group's weight, sum of w*y and sum of w*y*y,
// the variances unbiased with the weight as the count (a group of weight <= 1 has none: p-value
// 1); equal means with no spread have p-value 1, distinct ones 0.
double welchPValue(double w1, double s1, double q1, double w2, double s2, double q2);

// The regularized incomplete beta function I_x(a, b), 0 <= x <= 1, a, b > 0.
double regularizedIncompleteBeta(double x, double a, double b);
