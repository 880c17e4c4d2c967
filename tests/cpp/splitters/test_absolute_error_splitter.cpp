/*
 * Checks the absolute-error splitter on small targets with answers worked out by hand, then on
 * random ranges against a computation that sorts. A fixture turns plain target and weight lists
 * into the Armadillo inputs, from which each test builds its own splitter. The hand-worked cases
 * follow a node from root to best boundary to child pair, and each step reads the ranges the one
 * before it wrote. The rest cover ranges that carry no weight or are not valid, and inputs the
 * constructor must reject.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <armadillo>
#include <array>
#include <cmath>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "splitters/absolute_error_splitter.hpp"
#include "splitters/criterion.hpp"

namespace {

// Feature values 1, 2, 3, ... so that the targets are already in sorted order.
struct RegressionData {
  arma::Row<float> values;
  arma::Row<float> weights;
  arma::Mat<float> targets;

  // An empty weight list stands for weight 1 everywhere. Feature values strictly increase, so no
  // tie rules out a boundary, and the targets become a matrix of one row.
  RegressionData(std::vector<float> y, std::vector<float> w = {})
      : values(y.size()),
        weights(w.empty() ? arma::Row<float>(y.size(), arma::fill::ones) : arma::Row<float>(w)),
        targets(arma::Row<float>(y)) {
    for (size_t i = 0; i < y.size(); ++i)
      values[i] = static_cast<float>(i + 1);
  }
};

TEST(AbsoluteErrorSplitter, RootImpurityIsTheDeviationFromTheMedian) {
  struct Case {
    const char* name;
    std::vector<float> targets;
    double impurity;
    float prediction;
  };
  // Impurity is the deviation divided by the weight: {1, 2, 3} deviates from 2 by 1 + 0 + 1,
  // giving 2/3, and {1, 2} from 1.5 by 0.5 + 0.5, giving 1/2.
  const std::vector<Case> cases = {
      {"odd count predicts the middle target", {1, 2, 3}, 2.0 / 3.0, 2.0f},
      {"even count predicts the midpoint", {1, 2}, 0.5, 1.5f},
      {"outlier leaves the median at 0", {0, 0, 10}, 10.0 / 3.0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegressionData d(c.targets);
    AbsoluteErrorSplitter s(d.values, d.weights, d.targets);
    const UnivariateSplitCandidate root = s.makeRoot();
    EXPECT_EQ(root.end, c.targets.size() - 1);
    EXPECT_EQ(root.weight, static_cast<double>(c.targets.size()));
    EXPECT_DOUBLE_EQ(root.impurity, c.impurity);
    EXPECT_EQ(s.score(root), root.impurity);
    EXPECT_EQ(s.predict(root), c.prediction);
    // The root gets no entry in the partition stats, unlike the children made by makeChildPair.
    EXPECT_EQ(s.partitionStats.copyOf(0, root.end), nullptr);
  }
}

TEST(AbsoluteErrorSplitter, SplitsOffTheOutlier) {
  RegressionData d({0, 0, 10});
  AbsoluteErrorSplitter s(d.values, d.weights, d.targets);
  UnivariateSplitCandidate root = s.makeRoot();

  // The first boundary leaves {0, 10} on the right: exactly half the weight
  // below 10, so the median is the midpoint.
  const MedianQuantileStats right = s.getMedianQuantileStats(1, 2);
  EXPECT_EQ(right.median, 5.0);
  EXPECT_EQ(right.meanAbsError, 5.0);

  ASSERT_TRUE(s.findBestSplit(root, 1));
  // Cutting after the second target leaves {0, 0} and {10}, both without deviation, so the gain is
  // the root's whole impurity of 10/3. The threshold is the midpoint of feature values 2 and 3.
  EXPECT_EQ(root.threshold, 2.5);
  EXPECT_EQ(root.leftEnd, 1u);
  EXPECT_EQ(root.rightStart, 2u);
  EXPECT_EQ(root.leftImpurity, 0.0);
  EXPECT_EQ(root.rightImpurity, 0.0);
  EXPECT_DOUBLE_EQ(root.gain, 10.0 / 3.0);
}

TEST(AbsoluteErrorSplitter, ChildrenAreMadeFromEmptyStats) {
  RegressionData d({0, 0, 10});
  AbsoluteErrorSplitter s(d.values, d.weights, d.targets);
  UnivariateSplitCandidate root = s.makeRoot();
  EXPECT_TRUE(s.getStats(root).empty());
  ASSERT_TRUE(s.findBestSplit(root, 1));

  const std::array<UnivariateSplitCandidate, 2> children = s.makeChildPair(root);
  EXPECT_EQ(children[0].end, 1u);
  EXPECT_EQ(children[1].start, 2u);
  EXPECT_EQ(s.predict(children[0]), 0.0f);
  EXPECT_EQ(s.predict(children[1]), 10.0f);
  for (const UnivariateSplitCandidate& child : children) {
    // An entry must exist for each child and yet be empty: a null pointer and empty stats are
    // different answers here.
    ASSERT_NE(s.partitionStats.copyOf(child.start, child.end), nullptr);
    EXPECT_TRUE(s.partitionStats.copyOf(child.start, child.end)->empty());
  }
  // A child's search needs no cached stats either.
  UnivariateSplitCandidate left = children[0];
  // The left child holds {0, 0}, which no cut can improve. The search still reports a boundary, so
  // success alone does not mean a positive gain.
  EXPECT_TRUE(s.findBestSplit(left, 1));
  EXPECT_EQ(left.gain, 0.0);
}

TEST(AbsoluteErrorSplitter, InvalidOrWeightlessRangesScoreZero) {
  RegressionData d({1, 2, 3}, {1, 0, 0});
  AbsoluteErrorSplitter s(d.values, d.weights, d.targets);
  const Splitter<double, float>::Stats none;
  // In turn: a valid range whose weights are all zero, a reversed range, and one that ends past
  // the last position, 2.
  EXPECT_EQ(s.score(none, 1, 2), 0.0);
  EXPECT_EQ(s.score(none, 2, 1), 0.0);
  EXPECT_EQ(s.score(none, 0, 3), 0.0);
  // Positions past the int range are not wrapped onto valid ones.
  EXPECT_EQ(s.score(none, (size_t{1} << 32), (size_t{1} << 32) + 2), 0.0);
  UnivariateSplitCandidate weightless;
  weightless.start = 1;
  weightless.end = 2;
  EXPECT_EQ(s.predict(weightless), 0.0f);
}

TEST(AbsoluteErrorSplitter, ConstructionFailures) {
  arma::Row<float> values{1, 2, 3};
  arma::Row<float> weights{1, 1};
  arma::Mat<float> targets(arma::Row<float>{1, 2, 3});
  try {
    AbsoluteErrorSplitter s(values, weights, targets);
    FAIL() << "length mismatch accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "WaveletTreeMAE: weights length must match arr length");
  }
  arma::Row<float> threeWeights{1, 1, 1};
  // The weights now match in length, so the first check passes and the failure comes from asking
  // for a row the matrix lacks.
  arma::Mat<float> noRows(0, 3);
  try {
    AbsoluteErrorSplitter s(values, threeWeights, noRows);
    FAIL() << "target matrix without rows accepted";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Mat::row(): index out of bounds");
  }
}

// With positive weights the wavelet tree and the sorting computation define the
// same median and error; they differ only in summation order.
TEST(AbsoluteErrorSplitter, ScoreAndPredictionMatchTheSortingCriterion) {
  std::mt19937 rng(99);
  const int n = 200;
  std::uniform_int_distribution<int> level(0, 12);
  std::uniform_int_distribution<int> integerWeight(1, 3);
  std::uniform_real_distribution<float> realWeight(0.1f, 2.0f);
  std::uniform_int_distribution<int> position(0, n - 1);
  for (const bool integerWeights : {true, false}) {
    SCOPED_TRACE(integerWeights ? "integer weights" : "real weights");
    std::vector<float> y(n);
    std::vector<float> w(n);
    for (int i = 0; i < n; ++i) {
      // Thirteen levels over 200 positions force ties. They are multiples of 0.5, so midpoints are
      // exact floats and medians can be compared for equality.
      y[i] = static_cast<float>(level(rng)) * 1.5f - 4.0f;
      // Whole weights add up exactly, so a cumulative weight can land on exactly half and call for
      // the midpoint.
      w[i] = integerWeights ? static_cast<float>(integerWeight(rng)) : realWeight(rng);
    }
    RegressionData d(y, w);
    AbsoluteErrorSplitter s(d.values, d.weights, d.targets);
    for (int q = 0; q < 1000; ++q) {
      int first = position(rng);
      int last = position(rng);
      if (first > last) std::swap(first, last);
      // Node ranges include their last position while iterator ranges exclude it, hence the + 1.
      const AbsoluteErrorResult expected =
          Criterion::absoluteError(std::vector<float>(y.begin() + first, y.begin() + last + 1),
                                   std::vector<float>(w.begin() + first, w.begin() + last + 1));
      // Only the range is set; weight, count and impurity keep their defaults, so score and
      // predict must work from the positions.
      UnivariateSplitCandidate c;
      c.start = first;
      c.end = last;
      ASSERT_NEAR(s.score(s.getStats(c), first, last), expected.meanAbsError,
                  1e-9 * std::max(1.0, expected.meanAbsError))
          << first << ".." << last;
      ASSERT_EQ(s.predict(c), static_cast<float>(expected.median)) << first << ".." << last;
    }
  }
}

}  // namespace
