/*
 * Trains the discretizer with the absolute-error splitter on tiny samples and checks the bins that
 * result. RegressionTraining holds one set of inputs, and its on call trains the given
 * discretizer, after which the results are read from it.
 */
#include <gtest/gtest.h>

#include <armadillo>
#include <cmath>
#include <limits>
#include <vector>

#include "splitters/absolute_error_splitter.hpp"
#include "training_data.hpp"
#include "univariate/univariate_regression_discretizer.hpp"

namespace {

using AbsoluteError = UnivariateRegressionDiscretizer<AbsoluteErrorSplitter>;

TEST(UnivariateAbsoluteErrorDiscretizer, SplitsWhereBothSidesHaveNoDeviation) {
  // Sorted targets 0, 0, 10: only the cut between 2 and 3 leaves both sides constant.
  RegressionTraining call({3, 1, 2, std::nanf("")}, {10, 0, 0, 4}, {1, 1, 1, 2});
  AbsoluteError d;
  call.on(d);
  EXPECT_EQ(d.thresholds, (std::vector<double>{2.5, std::numeric_limits<double>::infinity()}));
  EXPECT_EQ(d.getBinPredictions(), (std::vector<float>{0, 10}));
  // Bins list sample positions: values 1 and 2 are samples 1 and 2, value 3 is sample 0, and the
  // NaN goes to an extra last bin. That one has weight 2 and target 4, hence sums 2 * 4 = 8 and 2
  // * 16 = 32.
  EXPECT_EQ(d.getInSampleDiscretizations(), (std::vector<std::vector<size_t>>{{1, 2}, {0}, {3}}));
  // Leaves carry the splitter's (empty) statistics; the missing-value bin its two sums.
  EXPECT_EQ(d.binStats, (std::vector<std::vector<double>>{{}, {}, {8, 32}}));
  EXPECT_EQ(d.getLeafNodeWeights(), (std::vector<double>{2, 1, 2}));
}

TEST(UnivariateAbsoluteErrorDiscretizer, PredictsTheWeightedMedian) {
  RegressionTraining call({1, 1}, {1, 2});
  AbsoluteError d;
  call.on(d);
  EXPECT_EQ(d.getBinPredictions(), (std::vector<float>{1.5f}));

  // Of the total weight 5, the targets 1 and 2 hold only 2, so the median is 30. Training the same
  // object again replaces the earlier prediction.
  RegressionTraining weighted({1, 1, 1}, {1, 2, 30}, {1, 1, 3});
  weighted.on(d);
  EXPECT_EQ(d.getBinPredictions(), (std::vector<float>{30}));
}

}  // namespace
