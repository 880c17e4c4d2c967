/*
 * Trains the univariate classification discretizer on small worked columns and on random data,
 * then compares thresholds, predictions, bin members and per-class weights with the expected
 * results. A ClassTraining object holds the arguments; a test alters its fields and then hands it
 * a discretizer through on(). Bins follow one layout throughout: the leaves in ascending value
 * order, then a last bin for NaN and infinite values. DiscretizerState snapshots compared with ==
 * show that a refused call changed nothing and that retraining left nothing behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <armadillo>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "../test_support.hpp"
#include "discretizer_state.hpp"
#include "splitters/entropy_splitter.hpp"
#include "splitters/gini_splitter.hpp"
#include "training_data.hpp"
#include "univariate/univariate_classification_discretizer.hpp"

namespace {

using Gini = UnivariateClassificationDiscretizer<GiniSplitter>;
using Entropy = UnivariateClassificationDiscretizer<EntropySplitter>;
using State = DiscretizerState<unsigned long>;
using Indices = std::vector<std::vector<size_t>>;

// The topmost leaf has no finite upper edge, so each trained threshold list ends with this value.
const double inf = std::numeric_limits<double>::infinity();
const float nanf_ = std::nanf("");
const std::string untrained = "Cannot use discretizer outputs without first training it";

// Sorted by value, the labels 1, 0, 1, 0 become 0, 0, 1, 1, so a cut midway between 2 and 3 leaves
// one class on each side. Gini and entropy must therefore both arrive at 2.5.
template <typename D>
void expectPerfectSeparation() {
  // Unsorted columns: the bins list column indices in ascending value order.
  ClassTraining call({3, 1, 4, 2}, {1, 0, 1, 0});
  D d;
  call.on(d);
  // This pair of states marks a finished training; buildTree alone leaves fitStatus at 0 and
  // treeStatus at 1.
  EXPECT_EQ(d.fitStatus, 1);
  EXPECT_EQ(d.treeStatus, 2);
  EXPECT_EQ(d.getNumLeaves(), 2u);
  EXPECT_EQ(d.getThresholds(), (std::vector<double>{2.5, inf}));
  // There is one prediction per leaf and none for the missing-value bin, so this list is one
  // shorter than the weights and counts below.
  EXPECT_EQ(d.getBinPredictions(), (std::vector<unsigned long>{0, 1}));
  // Columns 1 and 3 hold the values 1 and 2. The empty list at the end is the missing-value bin,
  // which exists even when nothing is missing.
  EXPECT_EQ(d.getInSampleDiscretizations(), (Indices{{1, 3}, {0, 2}, {}}));
  EXPECT_EQ(d.getLeafNodeWeights(), (std::vector<double>{2, 2, 0}));
  EXPECT_EQ(d.binSampleCounts, (std::vector<size_t>{2, 2, 0}));
  // One row per bin and one entry per class, each entry being the summed sample weight of that
  // class.
  EXPECT_EQ(d.binStats, (std::vector<std::vector<double>>{{2, 0}, {0, 2}, {0, 0}}));
}

TEST(UnivariateClassificationDiscretizer, PerfectlySeparatedClassesGiveTwoBins) {
  expectPerfectSeparation<Gini>();
  expectPerfectSeparation<Entropy>();
}

TEST(UnivariateClassificationDiscretizer, TrainsOnTheFirstListedFeatureOnly) {
  ClassTraining call({0, 0, 0, 0}, {0, 0, 1, 1});
  call.X = arma::Mat<float>{{5, 5, 5, 5}, {1, 2, 3, 4}, {10, 20, 30, 40}};
  // Row 2 comes first, so row 0 must be ignored even though it is listed too.
  call.features = {2, 0};
  Gini d;
  call.on(d);
  EXPECT_EQ(d.featureIndex, 2u);
  // The cut lies midway between 20 and 30. Row 1 would have given 2.5, and the constant row 0 no
  // cut at all.
  EXPECT_EQ(d.thresholds, (std::vector<double>{25, inf}));
}

TEST(UnivariateClassificationDiscretizer, MissingValuesFormTheLastBin) {
  const float finf = std::numeric_limits<float>::infinity();
  ClassTraining call({nanf_, finf, 1, -finf, 2}, {2, 0, 0, 1, 1}, {0.5f, 1, 1, 2, 1});
  call.numClasses = 3;
  Gini d;
  call.on(d);
  // Infinite values count as missing too: columns 0, 1 and 3 have labels 2, 0, 1 and weights 0.5,
  // 1, 2, which gives 1, 2, 0.5 by class and 3.5 in total. These weights are exact in binary, so
  // plain equality holds.
  EXPECT_EQ(d.nanStats, (std::vector<double>{1, 2, 0.5}));
  EXPECT_EQ(d.nanCount, 3u);
  EXPECT_EQ(d.nanWeight, 3.5);
  EXPECT_EQ(d.nanSampleIndices, (std::vector<size_t>{0, 1, 3}));
  // The tree only sees the finite values 1 and 2.
  EXPECT_EQ(d.thresholds, (std::vector<double>{1.5, inf}));
  EXPECT_EQ(d.getInSampleDiscretizations(), (Indices{{2}, {4}, {0, 1, 3}}));
  EXPECT_EQ(d.binSampleCounts.back(), 3u);
  EXPECT_EQ(d.getLeafNodeWeights().back(), 3.5);
  EXPECT_EQ(d.binStats.back(), (std::vector<double>{1, 2, 0.5}));

  ClassTraining single({nanf_, 1, 2}, {2, 0, 1}, {0.5f, 1, 1});
  single.numClasses = 3;
  // The same object is trained again, so the missing-value totals must start from zero: the weight
  // becomes 0.5, not 3.5 + 0.5.
  single.on(d);
  EXPECT_EQ(d.nanStats, (std::vector<double>{0, 0, 0.5}));
  EXPECT_EQ(d.nanWeight, 0.5);
  EXPECT_EQ(d.nanCount, 1u);
}

TEST(UnivariateClassificationDiscretizer, SingleLeafTrees) {
  // The fields bins and binWeights include the trailing missing-value bin, so they have two
  // entries although the tree has one leaf.
  struct Case {
    const char* name;
    std::vector<float> values;
    std::vector<size_t> labels;
    std::vector<float> weights;
    size_t numClasses;
    Indices bins;
    std::vector<double> binWeights;
  };
  const std::vector<Case> cases = {
      {"all values equal", {7, 7, 7}, {0, 1, 0}, {}, 2, {{0, 1, 2}, {}}, {3, 0}},
      {"one finite sample", {nanf_, 4}, {0, 1}, {}, 2, {{1}, {0}}, {1, 1}},
      {"one class, weights 2 1 1", {1, 2, 3}, {0, 0, 0}, {2, 1, 1}, 1, {{0, 1, 2}, {}}, {4, 0}},
  };
  for (const Case& c : cases) {
    ClassTraining call(c.values, c.labels, c.weights);
    call.numClasses = c.numClasses;
    Gini d;
    call.on(d);
    EXPECT_EQ(d.getNumLeaves(), 1u) << c.name;
    // With +infinity as the only edge, every finite value falls into the one leaf.
    EXPECT_EQ(d.thresholds, (std::vector<double>{inf})) << c.name;
    EXPECT_EQ(d.getInSampleDiscretizations(), c.bins) << c.name;
    EXPECT_EQ(d.getLeafNodeWeights(), c.binWeights) << c.name;
    EXPECT_EQ(d.binStats.back(), d.nanStats) << c.name;
  }
}

// Random data with ties, weights and missing values, under several growth limits: every
// training column lands in exactly one bin, and routing the training matrix again puts each
// column back into the bin it was trained in.
TEST(UnivariateClassificationDiscretizer, BinsPartitionTheTrainingColumns) {
  // The fixed seed makes runs repeatable, but the standard leaves the distributions' algorithms
  // open, so another library may draw other data. The checks below therefore test properties, not
  // particular numbers.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> level(0, 9);
  std::uniform_int_distribution<size_t> label(0, 2);
  std::uniform_real_distribution<float> weight(0.1f, 3.0f);
  for (int trial = 0; trial < 40; ++trial) {
    // Sizes run from 1 to 118. The single value of trial 0 has to be finite, because training
    // without any finite value leaves no model and the getter below would throw.
    const size_t n = 1 + static_cast<size_t>(trial) * 3;
    std::vector<float> values(n), weights(n);
    std::vector<size_t> labels(n);
    for (size_t i = 0; i < n; ++i) {
      const int v = level(rng);
      // Level 9 becomes NaN and levels 0 to 8 become 0 to 4 in steps of 0.5, so ties are frequent.
      values[i] = v == 9 ? nanf_ : static_cast<float>(v) * 0.5f;
      labels[i] = label(rng);
      weights[i] = weight(rng);
    }
    ClassTraining call(values, labels, weights);
    call.numClasses = 3;
    // The three limits vary with different periods and so meet in different combinations; trial 9,
    // for example, has a cap of 3 leaves, a depth of 2 and a minimum leaf size of 2.
    call.maxLeafNodes = trial % 3 == 0 ? 3 : 0;
    call.maxDepth = trial % 4 == 1 ? 2 : 0;
    call.minLeafSize = 1 + trial % 2;
    Entropy d;
    call.on(d);

    const Indices& bins = d.getInSampleDiscretizations();
    ASSERT_EQ(bins.size(), d.getNumLeaves() + 1);
    std::vector<size_t> all;
    for (const auto& bin : bins) all.insert(all.end(), bin.begin(), bin.end());
    std::sort(all.begin(), all.end());
    std::vector<size_t> expected(n);
    std::iota(expected.begin(), expected.end(), 0);
    // Comparing the sorted concatenation with 0..n-1 catches both a column that is lost and one
    // that is listed twice.
    EXPECT_EQ(all, expected) << "trial " << trial;

    arma::Row<size_t> routed;
    d.transform(call.X, routed);
    for (size_t b = 0; b < bins.size(); ++b) {
      for (size_t column : bins[b]) EXPECT_EQ(routed[column], b) << "trial " << trial;
      EXPECT_EQ(d.binSampleCounts[b], bins[b].size());
    }
    if (call.maxLeafNodes != 0) {
      EXPECT_LE(d.getNumLeaves(), call.maxLeafNodes);
    }
  }
}

// Runs the two steps of training by hand: buildTree grows the tree, and processLeaves turns its
// leaves into bins, which it may do once per tree.
TEST(UnivariateClassificationDiscretizer, LeavesAreProcessedOncePerTree) {
  arma::Row<float> values = {1, 2, 3, 4};
  arma::Row<float> weights = {1, 1, 1, 1};
  arma::Row<unsigned long> labels = {0, 0, 1, 1};
  // The splitter sees sorted positions and this maps them to column indices: positions 0 and 1,
  // the left leaf, become columns 3 and 2.
  const arma::Col<unsigned long long> order = {3, 2, 1, 0};
  GiniSplitter splitter(values, weights, labels, 2);
  Gini d;
  EXPECT_EQ(messageOf([&] { d.processLeaves(order, splitter); }),
            "tree must be fit before leaves are processed");

  d.buildTree(splitter, 1, 0.0, 0, 0);
  EXPECT_EQ(d.treeStatus, 1);
  EXPECT_EQ(d.fitStatus, 0);
  d.processLeaves(order, splitter);
  EXPECT_EQ(d.getInSampleDiscretizations(), (Indices{{3, 2}, {1, 0}, {}}));
  const State first(d);
  EXPECT_EQ(messageOf([&] { d.processLeaves(order, splitter); }),
            "tree must be fit before leaves are processed");
  EXPECT_TRUE(State(d) == first);
}

TEST(UnivariateClassificationDiscretizer, RetrainingReplacesTheModel) {
  ClassTraining first({nanf_, 1, 2, 3, 4, 5}, {1, 0, 0, 1, 1, 0});
  ClassTraining second({9, 8, 7, nanf_}, {1, 1, 0, 0});
  // join_cols stacks vertically, so the samples move to row 1 under a row of zeros and the trained
  // feature differs from the first call's.
  second.X = arma::join_cols(arma::Mat<float>(1, 4, arma::fill::zeros), second.X);
  second.features = {1};
  Gini retrained;
  first.on(retrained);
  second.on(retrained);
  Gini fresh;
  second.on(fresh);
  // Comparing with an object that never saw the first data shows any remainder of the old model.
  EXPECT_TRUE(State(retrained) == State(fresh));
  EXPECT_EQ(retrained.featureIndex, 1u);
  EXPECT_EQ(retrained.thresholds, (std::vector<double>{7.5, inf}));
}

TEST(UnivariateClassificationDiscretizer, SetNumLeavesChangesOnlyTheCount) {
  ClassTraining call({1, 2, 3, 4}, {0, 0, 1, 1});
  Gini d;
  call.on(d);
  d.setNumLeaves(7);
  EXPECT_EQ(d.getNumLeaves(), 7u);
  // Routing still uses the thresholds 2.5 and +infinity, so 3 lands in bin 1 whatever the count
  // says.
  EXPECT_EQ(d.routeToBin({3}), 1u);
  EXPECT_EQ(d.getInSampleDiscretizations().size(), 3u);
}

// A refused training must leave a trained object exactly as it was.
TEST(UnivariateClassificationDiscretizer, RefusedTrainingChangesNothing) {
  // Each case takes a valid call and spoils one argument, so the expected message can come from
  // that argument alone.
  struct Case {
    const char* name;
    std::function<void(ClassTraining&)> spoil;
    std::string message;
  };
  // The last three cases share one message: label 2 sits on a finite sample, label 5 on the NaN
  // column, and with numClasses 0 even label 0 is too large.
  const std::vector<Case> cases = {
      {"y one longer", [](ClassTraining& c) { c.y = arma::Row<size_t>{0, 0, 1, 1, 0}; },
       "y length must equal X.n_cols"},
      {"no features", [](ClassTraining& c) { c.features.reset(); },
       "Mat::operator(): index out of bounds"},
      {"feature past the rows", [](ClassTraining& c) { c.features = {1}; },
       "features(0) must be < X.n_rows"},
      {"sample weights too short", [](ClassTraining& c) { c.sampleWeights = {1, 1, 1}; },
       "sample_weights index out of range for training sample order"},
      {"label not below numClasses", [](ClassTraining& c) { c.y = {0, 2, 1, 1}; },
       "y contains a label >= numClasses"},
      {"label of a missing sample", [](ClassTraining& c) { c.y = {0, 0, 1, 5}; },
       "y contains a label >= numClasses"},
      {"numClasses 0", [](ClassTraining& c) { c.numClasses = 0; },
       "y contains a label >= numClasses"},
  };
  for (const Case& c : cases) {
    Gini d;
    // The old model comes from other values and labels than the refused call, so anything taken
    // over from that call would show up in the comparison.
    ClassTraining({5, 6, 7, 8}, {1, 1, 0, 0}).on(d);
    const State before(d);
    ClassTraining call({1, 2, 3, nanf_}, {0, 0, 1, 1});
    c.spoil(call);
    EXPECT_EQ(messageOf([&] { call.on(d); }), c.message) << c.name;
    EXPECT_TRUE(State(d) == before) << c.name;
  }
}

TEST(UnivariateClassificationDiscretizer, ArgumentErrorsHaveTheirTypes) {
  Gini d;
  ClassTraining call({1, 2}, {0, 1});
  call.numClasses = 1;
  EXPECT_THROW(call.on(d), std::invalid_argument);
  // The class count is made valid again so that the empty feature list is the only reason left for
  // a refusal.
  call.numClasses = 2;
  call.features.reset();
  EXPECT_THROW(call.on(d), std::out_of_range);
  EXPECT_EQ(d.fitStatus, 0);
}

TEST(UnivariateClassificationDiscretizer, OneClassIsOnePureBin) {
  ClassTraining call({1, 2, 3}, {0, 0, 0});
  call.numClasses = 1;
  Entropy d;
  call.on(d);
  EXPECT_EQ(d.getNumLeaves(), 1u);
  EXPECT_EQ(d.getBinPredictions(), (std::vector<unsigned long>{0}));
  // With one class each row has a single entry: weight 3 in the leaf and 0 in the missing-value
  // bin.
  EXPECT_EQ(d.binStats, (std::vector<std::vector<double>>{{3}, {0}}));
}

TEST(UnivariateClassificationDiscretizer, NoFiniteValueLeavesNoModel) {
  ClassTraining allMissing({nanf_, std::numeric_limits<float>::infinity()}, {1, 0}, {2, 1});
  ClassTraining noSamples({}, {});

  Gini fresh;
  // Having no finite value is not an error: the call returns normally, records the missing samples
  // and leaves fitStatus at 0.
  allMissing.on(fresh);
  EXPECT_EQ(fresh.fitStatus, 0);
  EXPECT_EQ(fresh.nanCount, 2u);
  EXPECT_EQ(fresh.nanStats, (std::vector<double>{1, 2}));
  EXPECT_EQ(messageOf([&] { fresh.getInSampleDiscretizations(); }), untrained);
  // Zero samples are accepted as well, and the count of 2 from the previous call must fall back to
  // 0.
  noSamples.on(fresh);
  EXPECT_EQ(fresh.fitStatus, 0);
  EXPECT_EQ(fresh.nanCount, 0u);

  // A trained object drops its old model instead of answering from it with the new feature.
  Gini trained;
  ClassTraining old({0, 0, 0, 0}, {0, 0, 1, 1});
  old.X = arma::Mat<float>{{1, 2, 3, 4}, {0, 0, 0, 0}};
  old.on(trained);
  ClassTraining next({0, 0}, {1, 0}, {2, 1});
  next.X = arma::Mat<float>{{1, 2}, {nanf_, nanf_}};
  next.features = {1};
  next.on(trained);
  EXPECT_EQ(trained.fitStatus, 0);
  EXPECT_EQ(trained.treeStatus, 0);
  EXPECT_EQ(trained.getNumLeaves(), 0u);
  EXPECT_TRUE(trained.leaves.empty());
  EXPECT_TRUE(trained.thresholds.empty());
  EXPECT_TRUE(trained.binPredictions.empty());
  EXPECT_TRUE(trained.binSampleIndices.empty());
  EXPECT_TRUE(trained.binStats.empty());
  // The feature index and the missing-value data still describe the latest call, although the tree
  // and its bins are gone.
  EXPECT_EQ(trained.featureIndex, 1u);
  EXPECT_EQ(trained.nanSampleIndices, (std::vector<size_t>{0, 1}));
  arma::Row<size_t> out;
  EXPECT_EQ(messageOf([&] { trained.transform(next.X, out); }), untrained);
  EXPECT_EQ(messageOf([&] { trained.routeToBin({1}); }), untrained);
  EXPECT_EQ(messageOf([&] { trained.getBinPredictions(); }), untrained);
}

}  // namespace
