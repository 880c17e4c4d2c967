/*
 * Trains the univariate regression discretizer with squared error and checks the cut, the leaf
 * means and the per-bin sums against worked numbers. RegressionTraining carries the arguments and
 * on() runs the call. Each row of binStats holds the sum of w*y and the sum of w*y*y, while the
 * weight is kept apart in binWeights. Missing values go into a last bin after the leaves, and a
 * state snapshot shows that a refused call changes nothing.
 */
#include <gtest/gtest.h>

#include <armadillo>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "../test_support.hpp"
#include "discretizer_state.hpp"
#include "splitters/squared_error_splitter.hpp"
#include "training_data.hpp"
#include "univariate/univariate_regression_discretizer.hpp"

namespace {

using SquaredError = UnivariateRegressionDiscretizer<SquaredErrorSplitter>;
using State = DiscretizerState<float>;
using Indices = std::vector<std::vector<size_t>>;

const double inf = std::numeric_limits<double>::infinity();
const float nanf_ = std::nanf("");
const std::string untrained = "Cannot use discretizer outputs without first training it";

TEST(UnivariateRegressionDiscretizer, SquaredErrorSplitsBetweenLevels) {
  // Sorted by value the targets are 1, 1, 5, 5, so cutting at 2.5 leaves no squared error on
  // either side.
  RegressionTraining call({4, 1, 3, 2}, {5, 1, 5, 1});
  SquaredError d;
  call.on(d);
  EXPECT_EQ(d.thresholds, (std::vector<double>{2.5, inf}));
  EXPECT_EQ(d.getBinPredictions(), (std::vector<float>{1, 5}));
  EXPECT_EQ(d.getInSampleDiscretizations(), (Indices{{1, 3}, {2, 0}, {}}));
  // The right bin has targets 5 and 5: the sum is 10, the sum of squares 50, and 10 over a weight
  // of 2 gives the prediction 5.
  EXPECT_EQ(d.binStats, (std::vector<std::vector<double>>{{2, 2}, {10, 50}, {0, 0}}));
  EXPECT_EQ(d.getLeafNodeWeights(), (std::vector<double>{2, 2, 0}));
}

TEST(UnivariateRegressionDiscretizer, MissingValuesFormTheLastBin) {
  RegressionTraining call({nanf_, 1, nanf_, 2}, {2, 5, 3, 7}, {1, 1, 2, 1});
  SquaredError d;
  call.on(d);
  // Targets 2 and 3 with weights 1 and 2 give 2 + 6 = 8 and 4 + 18 = 22.
  EXPECT_EQ(d.nanStats, (std::vector<double>{8, 22}));
  EXPECT_EQ(d.nanWeight, 3.0);
  EXPECT_EQ(d.nanCount, 2u);
  EXPECT_EQ(d.getInSampleDiscretizations().back(), (std::vector<size_t>{0, 2}));
  EXPECT_EQ(d.binStats.back(), (std::vector<double>{8, 22}));
  EXPECT_EQ(d.getLeafNodeWeights().back(), 3.0);
}

TEST(UnivariateRegressionDiscretizer, RefusedTrainingChangesNothing) {
  struct Case {
    const char* name;
    std::function<void(RegressionTraining&)> spoil;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"y one shorter", [](RegressionTraining& c) { c.y = arma::Row<float>{1, 2, 3}; },
       "y length must equal X.n_cols"},
      {"no features", [](RegressionTraining& c) { c.features.reset(); },
       "Mat::operator(): index out of bounds"},
      {"feature past the rows", [](RegressionTraining& c) { c.features = {3}; },
       "features(0) must be < X.n_rows"},
      {"sample weights too short", [](RegressionTraining& c) { c.sampleWeights = {1}; },
       "sample_weights index out of range for training sample order"},
      // Leaves of zero weight have no mean; the failure comes after growth has started.
      {"all weights zero", [](RegressionTraining& c) { c.sampleWeights = {0, 0, 0, 0}; },
       "Not possible to have a partition of weight 0 for a decision tree"},
  };
  for (const Case& c : cases) {
    SquaredError d;
    // This training includes a NaN, so the snapshot also covers missing-value data that a refused
    // call could disturb.
    RegressionTraining({nanf_, 6, 7, 8}, {1, 1, 0, 0}).on(d);
    const State before(d);
    RegressionTraining call({1, 2, 3, 4}, {0, 0, 1, 1});
    c.spoil(call);
    EXPECT_EQ(messageOf([&] { call.on(d); }), c.message) << c.name;
    EXPECT_TRUE(State(d) == before) << c.name;
  }
}

TEST(UnivariateRegressionDiscretizer, NoFiniteValueLeavesNoModel) {
  SquaredError d;
  RegressionTraining({1, 2, 3}, {1, 2, 3}).on(d);
  // Without a trained model to lose, the checks after the second training would prove nothing.
  ASSERT_EQ(d.fitStatus, 1);
  RegressionTraining({nanf_, nanf_}, {2, 3}, {1, 2}).on(d);
  EXPECT_EQ(d.fitStatus, 0);
  EXPECT_EQ(d.treeStatus, 0);
  EXPECT_EQ(d.getNumLeaves(), 0u);
  EXPECT_TRUE(d.leaves.empty());
  EXPECT_TRUE(d.thresholds.empty());
  EXPECT_TRUE(d.binWeights.empty());
  // The sums of the missing samples are kept even though no model is: 1*2 + 2*3 = 8 and 1*4 + 2*9
  // = 22.
  EXPECT_EQ(d.nanStats, (std::vector<double>{8, 22}));
  EXPECT_EQ(messageOf([&] { d.getLeafNodeWeights(); }), untrained);
  EXPECT_EQ(messageOf([&] { d.routeToBin({1}); }), untrained);
}

TEST(UnivariateRegressionDiscretizer, EmptyWeightsCountEverySampleOnce) {
  RegressionTraining call({1, 2, 3, 4, 5, nanf_}, {0, 0, 10, 10, 10, 4});
  SquaredError d;
  call.on(d);
  // The loop also reaches the missing-value bin, where the one NaN sample must count as weight 1.
  for (size_t b = 0; b < d.binWeights.size(); ++b) {
    EXPECT_EQ(d.binWeights[b], static_cast<double>(d.binSampleCounts[b]));
  }
  // The cut separates targets 0, 0 from 10, 10, 10. The target 4 of the NaN sample enters neither
  // mean.
  EXPECT_EQ(d.getBinPredictions(), (std::vector<float>{0, 10}));
}

}  // namespace
