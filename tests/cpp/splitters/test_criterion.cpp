/*
 * Checks the four impurity functions of Criterion against tables of small inputs with results
 * worked out by hand. The caller passes the total weight separately from the class weights or
 * sums, so totals of zero or below can be tried with any counts; those must give 0.
 */
#include <gtest/gtest.h>

#include <vector>

#include "splitters/criterion.hpp"

namespace {

struct ImpurityCase {
  const char* name;
  std::vector<double> counts;
  double total;
  double expected;
};

}  // namespace

TEST(Criterion, Gini) {
  // For {1, 1, 2} the result is 1 - (1 + 1 + 4) / 16 = 0.625. Without classes nothing is
  // subtracted from 1.
  const ImpurityCase cases[] = {
      {"two equal classes", {2, 2}, 4, 0.5},
      {"pure", {4, 0}, 4, 0.0},
      {"no classes", {}, 5, 1.0},
      {"zero total", {1, 1}, 0, 0.0},
      {"negative total", {1, 1}, -1, 0.0},
      {"three classes", {1, 1, 2}, 4, 0.625},
  };
  for (const ImpurityCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(c.expected, Criterion::gini(c.counts, c.total));
  }
}

TEST(Criterion, Entropy) {
  const ImpurityCase cases[] = {
      {"two equal classes", {2, 2}, 4, 1.0},
      {"four equal classes", {1, 1, 1, 1}, 4, 2.0},
      {"pure", {4, 0}, 4, 0.0},
      {"negative total", {1, 1}, -1, 0.0},
      {"no classes", {}, 4, 0.0},
      {"negative class weights are skipped", {2, -1, 2}, 4, 1.0},
  };
  for (const ImpurityCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(c.expected, Criterion::entropy(c.counts, c.total));
  }
}

TEST(Criterion, SquaredError) {
  // The counts hold the weighted sum of the targets and of their squares. Targets 0 and 10 give
  // 100/4 - (10/4)^2 = 18.75.
  const ImpurityCase cases[] = {
      {"targets 1, 2, 3", {6, 14}, 3, 2.0 / 3.0},
      {"targets 0 and 10 weighted 3 and 1", {10, 100}, 4, 18.75},
      {"zero total", {5, 25}, 0, 0.0},
      {"negative total", {5, 25}, -1, 0.0},
  };
  for (const ImpurityCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(c.expected, Criterion::squaredError(c.counts, c.total));
  }
  // The evaluation order is fixed and the result is not clamped at zero.
  const double s1 = 0.1 * 3, s2 = 0.1 * 0.1 * 3, m = s1 / 3;
  EXPECT_EQ((s2 - (m + m) * s1 + m * (3 * m)) / 3, Criterion::squaredError({s1, s2}, 3));
}

TEST(Criterion, AbsoluteError) {
  struct Case {
    const char* name;
    std::vector<float> y, w;
    double median, meanAbsError, totalWeight;
  };
  // The median is where the running weight reaches half the total. For {0, 10} weighted {3, 1}
  // that is 0, and the mean error is 10 * 1 / 4 = 2.5.
  const Case cases[] = {
      {"odd count", {3, 1, 2}, {1, 1, 1}, 2, 2.0 / 3.0, 3},
      {"exact half takes the midpoint", {1, 2}, {1, 1}, 1.5, 0.5, 2},
      {"weighted", {0, 10}, {3, 1}, 0, 2.5, 4},
      {"zero weight", {5}, {0}, 0, 0, 0},
      {"length mismatch", {1, 2}, {1}, 0, 0, 0},
      {"empty", {}, {}, 0, 0, 0},
      {"negative weight stops the walk", {1, 2, 3}, {1, -1, 1}, 0, 0, 1},
      {"four values", {1, 2, 3, 4}, {1, 1, 1, 1}, 2.5, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AbsoluteErrorResult r = Criterion::absoluteError(c.y, c.w);
    EXPECT_DOUBLE_EQ(c.median, r.median);
    EXPECT_DOUBLE_EQ(c.meanAbsError, r.meanAbsError);
    EXPECT_DOUBLE_EQ(c.totalWeight, r.totalWeight);
  }
}
