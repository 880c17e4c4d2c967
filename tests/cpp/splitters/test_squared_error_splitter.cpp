/*
 * Checks the squared-error splitter against small samples whose sums can be worked out by hand.
 * The path is the same in each test: arrays go into the splitter, makeRoot gives a candidate
 * covering the samples, and that candidate is scored, predicted or split. A found split is written
 * into the candidate itself, which makeChildPair then reads, so the search must come first. The
 * last tests cover an empty range, a total weight of zero and a target matrix without rows.
 */
#include <gtest/gtest.h>

#include <armadillo>
#include <stdexcept>
#include <string>
#include <vector>

#include "splitters/squared_error_splitter.hpp"

namespace {

// Feature values are 1, 2, 3, ... in target order, so samples are already sorted and a cut after
// position k has its midpoint at k + 1.5. Leaving out the weights gives each sample weight 1.
struct RegressionData {
  arma::Row<float> values;
  arma::Row<float> weights;
  arma::Mat<float> targets;

  RegressionData(std::vector<float> y, std::vector<float> w = {})
      : values(y.size()),
        weights(w.empty() ? arma::Row<float>(y.size(), arma::fill::ones) : arma::Row<float>(w)),
        targets(arma::Row<float>(y)) {
    for (size_t i = 0; i < y.size(); ++i) values[i] = static_cast<float>(i + 1);
  }
};

TEST(SquaredErrorSplitter, RootStatsImpurityAndPrediction) {
  struct Case {
    const char* name;
    std::vector<float> targets;
    std::vector<float> weights;
    // s1 is the weighted sum of the targets and s2 that of their squares; impurity is s2 / weight
    // - (s1 / weight)^2. For targets 0 and 10 weighted 3 and 1: 100 / 4 - 2.5^2 = 18.75.
    double s1, s2, weight, impurity;
    float prediction;
  };
  const std::vector<Case> cases = {
      {"1 2 3 unit weights", {1, 2, 3}, {}, 6, 14, 3, 2.0 / 3.0, 2.0f},
      {"0 and 10 weighted 3 and 1", {0, 10}, {3, 1}, 10, 100, 4, 18.75, 2.5f},
  };
  for (const Case& c : cases) {
    RegressionData d(c.targets, c.weights);
    SquaredErrorSplitter s(d.values, d.weights, d.targets);
    const UnivariateSplitCandidate root = s.makeRoot();
    EXPECT_EQ(s.getStats(root), (std::vector<double>{c.s1, c.s2})) << c.name;
    EXPECT_EQ(root.weight, c.weight) << c.name;
    EXPECT_DOUBLE_EQ(root.impurity, c.impurity) << c.name;
    EXPECT_EQ(s.predict(root), c.prediction) << c.name;
    EXPECT_DOUBLE_EQ(s.score(root), c.impurity) << c.name;
  }
}

TEST(SquaredErrorSplitter, SplitsBetweenTheTwoLevels) {
  RegressionData d({1, 1, 5, 5});
  SquaredErrorSplitter s(d.values, d.weights, d.targets);
  UnivariateSplitCandidate root = s.makeRoot();
  // The mean is 3 and each target lies 2 away from it, so the mean squared deviation is 4.
  EXPECT_EQ(root.impurity, 4.0);
  ASSERT_TRUE(s.findBestSplit(root, 1));
  // leftEnd is inclusive: positions 0 and 1 go left, and the threshold is halfway between values 2
  // and 3. Both sides are constant, so the gain is the whole root impurity.
  EXPECT_EQ(root.leftEnd, 1u);
  EXPECT_EQ(root.threshold, 2.5);
  EXPECT_EQ(root.leftImpurity, 0.0);
  EXPECT_EQ(root.rightImpurity, 0.0);
  EXPECT_EQ(root.gain, 4.0);
  const auto children = s.makeChildPair(root);
  EXPECT_EQ(s.predict(children[0]), 1.0f);
  EXPECT_EQ(s.predict(children[1]), 5.0f);
  EXPECT_EQ(s.getStats(children[1]), (std::vector<double>{10, 50}));
}

TEST(SquaredErrorSplitter, EmptyRangeScoresZero) {
  RegressionData d({1, 2});
  SquaredErrorSplitter s(d.values, d.weights, d.targets);
  s.makeRoot();
  // With inclusive ends, 1 to 0 holds no sample; the score must be 0 even though the statistics
  // passed in are not.
  EXPECT_EQ(s.score({5, 25}, 1, 0), 0.0);
}

TEST(SquaredErrorSplitter, ZeroWeightNode) {
  RegressionData d({1, 2, 3}, {0, 0, 0});
  SquaredErrorSplitter s(d.values, d.weights, d.targets);
  UnivariateSplitCandidate root = s.makeRoot();
  EXPECT_EQ(root.weight, 0.0);
  // A node without weight can still be built, but it has no mean: the search reports no split, and
  // predict throws instead of dividing by zero.
  EXPECT_FALSE(s.findBestSplit(root, 1));
  try {
    s.predict(root);
    FAIL() << "predict of a zero-weight node must throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Not possible to have a partition of weight 0 for a decision tree");
  }
}

TEST(SquaredErrorSplitter, TargetsWithoutRowsReportTheIndexError) {
  arma::Row<float> values = {1, 2};
  arma::Row<float> weights = {1, 1};
  // Two columns match the two samples, but there is no row to read. Construction stands outside
  // the try block, so the error has to come from makeRoot.
  arma::Mat<float> targets(0, 2);
  SquaredErrorSplitter s(values, weights, targets);
  try {
    s.makeRoot();
    FAIL() << "a target matrix without rows must be refused";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Mat::operator(): index out of bounds");
  }
}

}  // namespace
