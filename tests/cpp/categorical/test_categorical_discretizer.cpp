/*
 * Exercises discretizers that turn one-hot indicator rows into bins by growing a chain: a split
 * peels one category off as a finished leaf and hands the remaining samples to the next node.
 * Features are matrix rows and samples are columns. Training grows the chain through a splitter,
 * then turns its leaves into bins with weights, statistics and predictions; the bin at index
 * numLeaves collects samples with no trained indicator set. The resulting routing nodes place new
 * samples, through transform for a matrix or routeToBin for one list of values. Expected results
 * are worked by hand, except in the random test, which regrows the chain with a literal search.
 */
#include <gtest/gtest.h>

#include <armadillo>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "categorical/categorical_classification_discretizer.hpp"
#include "categorical/categorical_classification_splitter.hpp"
#include "categorical/categorical_regression_discretizer.hpp"
#include "categorical/categorical_regression_splitter.hpp"
#include "literal_split_search.hpp"

namespace {

using Samples = std::vector<size_t>;
using Bins = std::vector<Samples>;
const float kNan = std::numeric_limits<float>::quiet_NaN();

// Rows f1, f2, f3 one-hot over categories {f1, f1, f2, f2, f3, f3}.
const arma::Mat<float> kChainX = indicatorMatrix(3, {{0}, {0}, {1}, {1}, {2}, {2}});
// Under Gini the root scores 1 - (1/9 + 4/9) = 4/9. Splitting off f1 leaves both sides pure and
// gains all 4/9, while f2 or f3 leaves four mixed samples and gains 4/9 - (4/6)(1/2) = 1/9, so f1
// must be the first split.
const arma::Row<size_t> kChainLabels = {0, 0, 1, 1, 1, 1};

arma::Col<unsigned long long> features(std::initializer_list<unsigned long long> list) {
  return arma::Col<unsigned long long>(std::vector<unsigned long long>(list));
}

// Growth limits in the order the test tables fill them: leaf size, gain, depth, leaf count. Zero
// in maxDepth or maxLeafNodes means no limit.
struct Limits {
  size_t minLeafSize = 1;
  double minGainSplit = 0.0;
  size_t maxDepth = 0;
  size_t maxLeafNodes = 0;
};

// Taking f by value lets a test pass a temporary from features(). Leaving weights empty trains
// with a weight of one per sample, which is why trainedChain() ends with bin weights equal to its
// sample counts.
void train(CategoricalClassificationDiscretizer& d, const arma::Mat<float>& X,
           arma::Col<unsigned long long> f, const arma::Row<size_t>& y, size_t numClasses,
           Limits limits = {}, const arma::Row<float>& weights = {}) {
  d.Train(X, f, y, numClasses, limits.minLeafSize, limits.minGainSplit, limits.maxDepth,
          limits.maxLeafNodes, weights);
}

// Same defaults as the classification overload. There is no class count to pass, and the targets
// are floats, so the discretizer type picks the overload.
void train(CategoricalRegressionDiscretizer& d, const arma::Mat<float>& X,
           arma::Col<unsigned long long> f, const arma::Row<float>& y, Limits limits = {},
           const arma::Row<float>& weights = {}) {
  d.Train(X, f, y, limits.minLeafSize, limits.minGainSplit, limits.maxDepth, limits.maxLeafNodes,
          weights);
}

CategoricalClassificationDiscretizer trainedChain() {
  CategoricalClassificationDiscretizer d;
  train(d, kChainX, features({0, 1, 2}), kChainLabels, 2);
  return d;
}

// Routing nodes written as {isLeaf, bin, feature, outNode, inBin}.
RoutingNode split(size_t feature, size_t inBin, size_t outNode) {
  // The argument order differs from the field order: a call names the feature tested, then the bin
  // for samples that have it set, then the next node for the rest. split(0, 0, 1) reads "f1 set
  // goes to bin 0, otherwise go on to node 1".
  return {false, 0, feature, outNode, inBin};
}
RoutingNode leaf(size_t bin) {
  return {true, bin, 0, 0, 0};
}

// Compares all five fields, so the fields a node does not use must hold the zeros that split() and
// leaf() write. The size assertion comes first because the loop indexes both lists by the expected
// length; on a mismatch it leaves this helper, not the calling test.
void expectRouting(const std::vector<RoutingNode>& expected,
                   const std::vector<RoutingNode>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE("routing node " + std::to_string(k));
    EXPECT_EQ(expected[k].isLeaf, actual[k].isLeaf);
    EXPECT_EQ(expected[k].bin, actual[k].bin);
    EXPECT_EQ(expected[k].feature, actual[k].feature);
    EXPECT_EQ(expected[k].outNode, actual[k].outNode);
    EXPECT_EQ(expected[k].inBin, actual[k].inBin);
  }
}

// Collects the values of sample i in the order of the given rows, which is the layout routeToBin
// expects: one value per trained feature, in training order.
std::vector<float> column(const arma::Mat<float>& X, const std::vector<size_t>& rows, size_t i) {
  std::vector<float> values;
  for (const size_t f : rows)
    values.push_back(X(f, i));
  return values;
}

// Compares what training produces. The criterion is left out on purpose of use: the rejection
// tests change it between taking the snapshot and calling Train, and that change must not count as
// a difference.
template <typename D>
void expectSameState(const D& before, const D& after) {
  EXPECT_EQ(before.fitStatus, after.fitStatus);
  EXPECT_EQ(before.treeStatus, after.treeStatus);
  EXPECT_EQ(before.featureIndices, after.featureIndices);
  EXPECT_EQ(before.binSampleIndices, after.binSampleIndices);
  EXPECT_EQ(before.binWeights, after.binWeights);
  EXPECT_EQ(before.binStats, after.binStats);
  EXPECT_EQ(before.binPredictions, after.binPredictions);
  EXPECT_EQ(before.leafSamples, after.leafSamples);
  EXPECT_EQ(before.numLeaves, after.numLeaves);
  expectRouting(before.routingNodes, after.routingNodes);
}

}  // namespace

TEST(CategoricalDiscretizer, ChainSplitsOffTheFirstCategory) {
  // Samples 2 to 5 all have label 1, so after f1 is split off the remainder is pure and the chain
  // stops with two leaves.
  const CategoricalClassificationDiscretizer d = trainedChain();
  EXPECT_EQ(1, d.fitStatus);
  EXPECT_EQ(2, d.treeStatus);
  EXPECT_EQ(2u, d.getNumLeaves());
  EXPECT_EQ(Samples({0, 1, 2}), d.featureIndices);
  EXPECT_EQ(std::vector<unsigned long>({0, 1, 0}), d.getBinPredictions());
  EXPECT_EQ(Samples({2, 4, 0}), d.binSampleCounts);
  // The per-bin lists hold numLeaves + 1 entries, the last for samples with no indicator set. It
  // is present even when empty, here with weight 0, zero counts and prediction 0, whereas
  // leafSamples lists the two leaves alone.
  EXPECT_EQ(Bins({{0, 1}, {2, 3, 4, 5}, {}}), d.getInSampleDiscretizations());
  EXPECT_EQ(Bins({{0, 1}, {2, 3, 4, 5}}), d.leafSamples);
  EXPECT_EQ(std::vector<double>({2, 4, 0}), d.getLeafNodeWeights());
  EXPECT_EQ(std::vector<std::vector<double>>({{2, 0}, {0, 4}, {0, 0}}), d.binStats);
  expectRouting({split(0, 0, 1), leaf(1)}, d.routingNodes);
}

TEST(CategoricalDiscretizer, RoutesNewSamplesAlongTheChain) {
  const CategoricalClassificationDiscretizer d = trainedChain();
  // Row 3 is a category the discretizer never saw.
  const arma::Mat<float> X = {
      {1, 0, 0, 0, kNan, 0, 1, 0.5f, 0.49f},
      {0, 1, 0, 0, kNan, 0, 0, 0, 0},
      {0, 0, 1, 0, kNan, 0, 1, 0, 0},
      {0, 0, 0, 0, kNan, 1, 0, 0, 1},
  };
  // Column by column: f1, f2 and f3 alone give bins 0, 1, 1. All zeros, all NaN and the untrained
  // row 3 give the missing bin 2. In column 6 both f1 and f3 are set, and f1 wins because the
  // chain tests it first. The last two columns show the threshold: 0.5 counts as set, 0.49 does
  // not.
  const Samples expected = {0, 1, 1, 2, 2, 2, 0, 0, 2};
  arma::Row<size_t> bins;
  // Calling through the base reference checks that both routing entry points work from the
  // interface, and the loop below requires them to agree on each column.
  const InnerDiscretizerBase<double>& base = d;
  base.transform(X, bins);
  ASSERT_EQ(expected.size(), bins.n_elem);
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("column " + std::to_string(i));
    EXPECT_EQ(expected[i], bins[i]);
    // transform gets the whole matrix and picks the trained rows itself, while routeToBin gets
    // just those rows, so row 3 never enters this call.
    EXPECT_EQ(expected[i], base.routeToBin(column(X, d.featureIndices, i)));
  }
}

TEST(CategoricalDiscretizer, TransformChecksOnlyTheRowsItReaches) {
  const CategoricalClassificationDiscretizer d = trainedChain();
  // Only row f1 exists: columns with f1 set never read rows f2 and f3.
  const arma::Mat<float> onlyF1 = {{1, 1}};
  arma::Row<size_t> bins;
  d.transform(onlyF1, bins);
  EXPECT_EQ(0u, bins[0]);
  EXPECT_EQ(0u, bins[1]);
  // The second column has f1 unset, so routing has to look at f2, a row this one-row matrix lacks.
  // The exception comes from Armadillo's bounds check on element access.
  const arma::Mat<float> withUnsetF1 = {{1, 0}};
  try {
    d.transform(withUnsetF1, bins);
    FAIL() << "transform read past the last row";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ("Mat::operator(): index out of bounds", e.what());
  }
}

TEST(CategoricalDiscretizer, RefusesOutputsBeforeTraining) {
  const CategoricalClassificationDiscretizer d;
  EXPECT_EQ(0u, d.getNumLeaves());
  arma::Row<size_t> bins;
  EXPECT_THROW(d.transform(kChainX, bins), std::runtime_error);
  EXPECT_THROW(d.getBinPredictions(), std::runtime_error);
  // An empty list matches the zero trained features of a new object, so it passes the length check
  // and reaches the training check, which raises the other exception type.
  EXPECT_THROW(d.routeToBin({}), std::runtime_error);
  // The length is checked before the training state.
  try {
    d.routeToBin({1});
    FAIL() << "routeToBin accepted a value for no trained feature";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ("featureValues length must match trained featureIndices count", e.what());
  }
}

TEST(CategoricalDiscretizer, RouteToBinNeedsTheSplitFeatureAmongTheTrainedOnes) {
  CategoricalClassificationDiscretizer d = trainedChain();
  // Three features remain, so the length check still passes, but the root splits on feature 0,
  // which is no longer in the list. Routing has no value to read for it and must throw rather than
  // pick a bin.
  d.featureIndices = {1, 2, 3};
  EXPECT_THROW(d.routeToBin({1, 0, 0}), std::runtime_error);
}

namespace {

// Categories A, B, C (rows 0-2), two samples each, with labels 0, 1, 2: every
// root split gains 1/3, so A goes first; B then gains 1/2 and leaves C pure.
const arma::Mat<float> kThreeX = indicatorMatrix(3, {{0}, {0}, {1}, {1}, {2}, {2}});
// The root scores 2/3. Peeling off any one category leaves four samples in two even classes, so
// the gain is 2/3 - (4/6)(1/2) = 1/3 for each, and the tie goes to the first feature listed.
const arma::Row<size_t> kThreeLabels = {0, 0, 1, 1, 2, 2};

// One row of the growth table: the limits to train with, then the bins, including the trailing
// missing bin, and the routing nodes they must lead to.
struct LimitCase {
  const char* name;
  Limits limits;
  Bins bins;
  std::vector<RoutingNode> routing;
};

}  // namespace

TEST(CategoricalDiscretizer, GrowthLimits) {
  // Two splits give three leaves. Routing needs three nodes as well, because a split node names
  // the bin of the category it peels off and just the end of the chain needs a leaf node.
  const Bins full = {{0, 1}, {2, 3}, {4, 5}, {}};
  const std::vector<RoutingNode> fullRouting = {split(0, 0, 1), split(1, 1, 2), leaf(2)};
  const Bins oneSplit = {{0, 1}, {2, 3, 4, 5}, {}};
  const std::vector<RoutingNode> oneSplitRouting = {split(0, 0, 1), leaf(1)};
  const Bins unsplit = {{0, 1, 2, 3, 4, 5}, {}};
  // The gain cases bracket the root's best gain of 1/3: a minimum of 0.34 stops growth, while a
  // minimum of exactly 1/3 lets it through. A leaf size of 3 blocks the root since each category
  // holds two samples. One split gives two leaves, so a leaf limit of 2 and a depth of 1 end in
  // the same chain.
  const LimitCase cases[] = {
      {"no limits", {}, full, fullRouting},
      {"leaf limit above the tree", {1, 0.0, 0, 10}, full, fullRouting},
      {"one leaf", {1, 0.0, 0, 1}, unsplit, {leaf(0)}},
      {"two leaves", {1, 0.0, 0, 2}, oneSplit, oneSplitRouting},
      {"depth one", {1, 0.0, 1, 0}, oneSplit, oneSplitRouting},
      {"depth two", {1, 0.0, 2, 0}, full, fullRouting},
      {"gain above the root's best", {1, 0.34, 0, 0}, unsplit, {leaf(0)}},
      {"gain equal to the root's best", {1, 1.0 / 3.0, 0, 0}, full, fullRouting},
      {"leaves smaller than a category", {3, 0.0, 0, 0}, unsplit, {leaf(0)}},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    CategoricalClassificationDiscretizer d;
    train(d, kThreeX, features({0, 1, 2}), kThreeLabels, 3, c.limits);
    EXPECT_EQ(c.bins, d.binSampleIndices);
    // The bin list is one longer than the leaf count under every limit, and the extra bin stays
    // empty here because each sample has a category.
    EXPECT_EQ(c.bins.size() - 1, d.numLeaves);
    EXPECT_EQ(std::vector<double>(3, 0.0), d.binStats.back());
    EXPECT_EQ(0u, d.binPredictions.back());
    expectRouting(c.routing, d.routingNodes);
  }
}

TEST(CategoricalDiscretizer, PureRootIsASingleBin) {
  CategoricalClassificationDiscretizer d;
  // With one label the root has no impurity to remove, so it becomes a leaf at once, although the
  // indicators could still separate the samples.
  train(d, kChainX, features({0, 1, 2}), arma::Row<size_t>(6, arma::fill::ones), 2);
  EXPECT_EQ(1u, d.numLeaves);
  EXPECT_EQ(Bins({{0, 1, 2, 3, 4, 5}, {}}), d.binSampleIndices);
  EXPECT_EQ(std::vector<unsigned long>({1, 0}), d.binPredictions);
  expectRouting({leaf(0)}, d.routingNodes);
}

TEST(CategoricalDiscretizer, DuplicateFeaturesSplitOnce) {
  CategoricalClassificationDiscretizer d;
  // Feature 0 is listed three times. Peeling it off must drop every copy, or the next node would
  // be offered a category that none of its samples has. featureIndices still keeps the list as
  // given, so routeToBin takes five values.
  train(d, kChainX, features({0, 0, 1, 2, 0}), kChainLabels, 2);
  EXPECT_EQ(Samples({0, 0, 1, 2, 0}), d.featureIndices);
  EXPECT_EQ(Bins({{0, 1}, {2, 3, 4, 5}, {}}), d.binSampleIndices);
  expectRouting({split(0, 0, 1), leaf(1)}, d.routingNodes);
  EXPECT_EQ(1u, d.routeToBin({0, 0, 1, 0, 0}));
  EXPECT_EQ(0u, d.routeToBin({1, 0, 0, 0, 0}));
  // The split reads the first copy of its row; a later copy is only "some indicator set".
  EXPECT_EQ(1u, d.routeToBin({0, 1, 0, 0, 0}));
}

// With no trained indicator every row is missing: the root is an empty leaf and
// the missing bin holds every training row with the statistics of any leaf.
TEST(CategoricalDiscretizer, NoFeaturesPutsEveryRowInTheMissingBin) {
  CategoricalClassificationDiscretizer d;
  train(d, kChainX, features({}), kChainLabels, 2);
  EXPECT_EQ(1u, d.numLeaves);
  EXPECT_EQ(Bins({{}, {0, 1, 2, 3, 4, 5}}), d.binSampleIndices);
  // The empty leaf predicts class 0, while the missing bin predicts from its own counts: two
  // samples of class 0 against four of class 1 give 1.
  EXPECT_EQ(std::vector<unsigned long>({0, 1}), d.binPredictions);
  EXPECT_EQ(std::vector<std::vector<double>>({{0, 0}, {2, 4}}), d.binStats);
  EXPECT_EQ(std::vector<size_t>({0, 6}), d.binSampleCounts);
  EXPECT_EQ(std::vector<double>({0, 6}), d.binWeights);
  arma::Row<size_t> bins;
  d.transform(kChainX, bins);
  EXPECT_TRUE(arma::all(bins == 1));
  EXPECT_EQ(1u, d.routeToBin({}));
}

// Rows with no indicator set: all-zero rows, NaN cells, or a category outside
// the trained group. They never reach the split search, so the chain below is
// the one the other rows alone would give.
TEST(CategoricalDiscretizer, RowsWithoutIndicatorFillTheMissingBin) {
  // Samples 0-1 in f1, 2-3 in f2, 4 all zero, 5 NaN in f1, 6 only in the untrained f3.
  arma::Mat<float> X = indicatorMatrix(3, {{0}, {0}, {1}, {1}, {}, {}, {2}});
  // A NaN cell compares as not set, so sample 5 has no indicator, just like the all-zero sample 4.
  X(0, 5) = kNan;
  const Samples missing = {4, 5, 6};

  CategoricalClassificationDiscretizer gini;
  train(gini, X, features({0, 1}), {0, 0, 1, 1, 1, 1, 0}, 2);
  EXPECT_EQ(Bins({{0, 1}, {2, 3}, missing}), gini.binSampleIndices);
  EXPECT_EQ(std::vector<unsigned long>({0, 1, 1}), gini.binPredictions);
  // The missing samples 4, 5 and 6 carry labels 1, 1 and 0, hence counts {1, 2} and prediction 1.
  // Sample 6 is missing because f3 is not among the trained features, even though its cell is set.
  EXPECT_EQ(std::vector<std::vector<double>>({{2, 0}, {0, 2}, {1, 2}}), gini.binStats);
  EXPECT_EQ(std::vector<size_t>({2, 2, 3}), gini.binSampleCounts);

  // Missing targets 5, 7, 7 with weights 1, 1, 2: mean 6.5, weighted median 7.
  const arma::Row<float> targets = {1, 3, 10, 10, 5, 7, 7};
  const arma::Row<float> weights = {1, 1, 1, 1, 1, 1, 2};
  CategoricalRegressionDiscretizer squared(2);
  train(squared, X, features({0, 1}), targets, {}, weights);
  EXPECT_EQ(Bins({{0, 1}, {2, 3}, missing}), squared.binSampleIndices);
  EXPECT_EQ(std::vector<float>({2, 10, 6.5f}), squared.binPredictions);
  // Squared error keeps the weighted sum and the weighted sum of squares: 5 + 7 + 2*7 = 26 and 25
  // + 49 + 2*49 = 172. The total weight is 4, so the mean is 26 / 4 = 6.5.
  EXPECT_EQ(std::vector<double>({26, 172}), squared.binStats.back());
  EXPECT_EQ(4.0, squared.binWeights.back());

  CategoricalRegressionDiscretizer absolute(4);
  train(absolute, X, features({0, 1}), targets, {}, weights);
  EXPECT_EQ(Bins({{0, 1}, {2, 3}, missing}), absolute.binSampleIndices);
  EXPECT_EQ(std::vector<float>({2, 10, 7}), absolute.binPredictions);
  // Absolute error keeps no running statistics, so each bin's entry is an empty list, not a list
  // of zeros.
  EXPECT_EQ(std::vector<double>({}), absolute.binStats.back());

  arma::Row<size_t> bins;
  gini.transform(X, bins);
  EXPECT_EQ(Samples({0, 0, 1, 1, 2, 2, 2}), Samples(bins.begin(), bins.end()));
}

TEST(CategoricalDiscretizer, AllZeroRowsGiveAnEmptyRootForEveryCriterion) {
  const arma::Mat<float> X(2, 4, arma::fill::zeros);
  const arma::Row<float> targets = {1, 2, 3, 4};
  // Codes 2 and 4 are squared and absolute error. Both predict 2.5 here, since the mean and the
  // median of 1, 2, 3, 4 agree.
  for (const int criterion : {2, 4}) {
    SCOPED_TRACE(criterion);
    CategoricalRegressionDiscretizer d(criterion);
    train(d, X, features({0, 1}), targets);
    EXPECT_EQ(1u, d.numLeaves);
    EXPECT_EQ(Bins({{}, {0, 1, 2, 3}}), d.binSampleIndices);
    EXPECT_EQ(std::vector<double>({0, 4}), d.binWeights);
    // Four unit weights put exactly half below 3: the median is the midpoint.
    EXPECT_EQ(std::vector<float>({0, 2.5f}), d.binPredictions);
  }
  for (const int criterion : {0, 1}) {
    CategoricalClassificationDiscretizer d(criterion);
    train(d, X, features({0, 1}), {2, 2, 1, 0}, 3);
    // The labels {2, 2, 1, 0} count as {1, 1, 2}, so the missing bin predicts class 2. The empty
    // root predicts 0 under both entropy and Gini.
    EXPECT_EQ(std::vector<unsigned long>({0, 2}), d.binPredictions);
    EXPECT_EQ(std::vector<std::vector<double>>({{0, 0, 0}, {1, 1, 2}}), d.binStats);
  }
}

TEST(CategoricalDiscretizer, NoSamplesGivesOneEmptyLeaf) {
  // Three feature rows but no columns: training must accept this and still yield a usable model
  // with one empty leaf and an empty missing bin.
  const arma::Mat<float> X(3, 0);
  CategoricalClassificationDiscretizer classifier;
  train(classifier, X, features({0, 1}), arma::Row<size_t>(), 3);
  EXPECT_EQ(1u, classifier.numLeaves);
  EXPECT_EQ(Bins({{}, {}}), classifier.binSampleIndices);
  EXPECT_EQ(std::vector<unsigned long>({0, 0}), classifier.binPredictions);
  EXPECT_EQ(std::vector<std::vector<double>>({{0, 0, 0}, {0, 0, 0}}), classifier.binStats);

  for (const int criterion : {2, 4}) {
    SCOPED_TRACE(criterion);
    CategoricalRegressionDiscretizer regressor(criterion);
    train(regressor, X, features({0, 1}), arma::Row<float>());
    EXPECT_EQ(1u, regressor.numLeaves);
    EXPECT_EQ(std::vector<float>({0, 0}), regressor.binPredictions);
    // An empty bin has the same shape of statistics as a filled one: two zeros for squared error,
    // nothing for absolute error.
    const std::vector<double> stats =
        criterion == 2 ? std::vector<double>{0, 0} : std::vector<double>{};
    EXPECT_EQ(std::vector<std::vector<double>>({stats, stats}), regressor.binStats);
  }
}

TEST(CategoricalDiscretizer, RegressionBinsForBothCriteria) {
  // Category f1 holds targets {1, 3}; the rest all hold 10.
  const arma::Row<float> targets = {1, 3, 10, 10, 10, 10};
  CategoricalRegressionDiscretizer squared;
  // The features are listed in reverse, yet f1 is still split first: its gain is the largest, and
  // list order matters for ties alone.
  train(squared, kChainX, features({2, 1, 0}), targets);
  EXPECT_EQ(Bins({{0, 1}, {2, 3, 4, 5}, {}}), squared.binSampleIndices);
  EXPECT_EQ(std::vector<float>({2, 10, 0}), squared.getBinPredictions());
  // Each entry is the sum and the sum of squares: 1 + 3 = 4 and 1 + 9 = 10 for f1, then 4*10 = 40
  // and 4*100 = 400 for the rest.
  EXPECT_EQ(std::vector<std::vector<double>>({{4, 10}, {40, 400}, {0, 0}}), squared.binStats);
  expectRouting({split(0, 0, 1), leaf(1)}, squared.routingNodes);

  CategoricalRegressionDiscretizer absolute(4);
  train(absolute, kChainX, features({2, 1, 0}), targets);
  EXPECT_EQ(Bins({{0, 1}, {2, 3, 4, 5}, {}}), absolute.binSampleIndices);
  EXPECT_EQ(std::vector<float>({2, 10, 0}), absolute.getBinPredictions());
  EXPECT_EQ(std::vector<std::vector<double>>({{}, {}, {}}), absolute.binStats);
}

TEST(CategoricalDiscretizer, SampleWeightsCarryIntoBins) {
  CategoricalClassificationDiscretizer d(0);
  const arma::Row<float> weights = {0.5f, 1, 2, 2, 0.25f, 0.25f};
  train(d, kChainX, features({0, 1, 2}), kChainLabels, 2, {}, weights);
  EXPECT_EQ(Bins({{0, 1}, {2, 3, 4, 5}, {}}), d.binSampleIndices);
  // Bin weights and class statistics add up the sample weights, not the samples: 0.5 + 1 = 1.5 and
  // 2 + 2 + 0.25 + 0.25 = 4.5. These sums are exact in binary, so plain equality holds.
  EXPECT_EQ(std::vector<double>({1.5, 4.5, 0}), d.binWeights);
  EXPECT_EQ(std::vector<std::vector<double>>({{1.5, 0}, {0, 4.5}, {0, 0}}), d.binStats);
}

// Runs by hand the two steps that training needs in order. buildTree moves treeStatus to 1 without
// marking the object as fit, and processLeaves uses that tree up, so calling it before buildTree
// or twice in a row must throw.
TEST(CategoricalDiscretizer, ProcessLeavesNeedsAFreshTree) {
  CategoricalClassificationDiscretizer d;
  d.featureIndices = {0, 1, 2};
  const arma::Row<float> weights(6, arma::fill::ones);
  CategoricalClassificationSplitter splitter(kChainX, weights, d.featureIndices, kChainLabels, 2,
                                             1);
  EXPECT_THROW(d.processLeaves(splitter), std::runtime_error);
  d.buildTree(splitter, 1, 0.0, 0, 0);
  EXPECT_EQ(1, d.treeStatus);
  EXPECT_EQ(0, d.fitStatus);
  d.processLeaves(splitter);
  try {
    d.processLeaves(splitter);
    FAIL() << "leaves processed twice";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ("tree must be fit before leaves are processed", e.what());
  }
}

TEST(CategoricalDiscretizer, ConstructorsHoldTheCriterionCode) {
  // The defaults are Gini (1) for classification and squared error (2) for regression.
  // Constructors just store the code; an unsupported one is refused at training.
  EXPECT_EQ(1, CategoricalClassificationDiscretizer().criterion);
  EXPECT_EQ(0, CategoricalClassificationDiscretizer(0).criterion);
  EXPECT_EQ(2, CategoricalRegressionDiscretizer().criterion);
  EXPECT_EQ(4, CategoricalRegressionDiscretizer(4).criterion);
}

namespace {

// One call to Train that must fail, with the criterion to set beforehand and the exact message of
// the check expected to stop it.
struct RejectedTraining {
  const char* name;
  arma::Mat<float> X;
  arma::Col<unsigned long long> features;
  arma::Row<size_t> y;
  size_t numClasses;
  arma::Row<float> weights;
  int32_t criterion;
  const char* message;
};

}  // namespace

// Each call differs from a valid one in the defects listed; the first check
// that fails names the error, and the trained object keeps its old model.
TEST(CategoricalDiscretizer, RejectedTrainingChangesNothing) {
  const arma::Row<float> ones(6, arma::fill::ones);
  const arma::Row<float> short1(5, arma::fill::ones);
  const arma::Row<size_t> bigLabel = {0, 0, 1, 1, 1, 2};
  const arma::Col<unsigned long long> f12 = features({1, 2});
  const arma::Col<unsigned long long> f3 = features({1, 3});
  // Several cases carry more than one defect, which pins the order of the checks. "feature past X"
  // also has a label too large, short weights and an unknown criterion, yet the feature index is
  // reported; the next cases remove the earliest defect one at a time, down to the criterion,
  // which is checked last.
  const RejectedTraining cases[] = {
      {"y too short", kChainX, f12, {0, 0, 1}, 2, ones, 1, "y length must equal X.n_cols"},
      {"one class", kChainX, f12, kChainLabels, 1, ones, 7, "numClasses must be >= 2"},
      {"feature past X", kChainX, f3, bigLabel, 2, short1, 7, "feature index out of range for X"},
      {"label past numClasses", kChainX, f12, bigLabel, 2, short1, 7,
       "y contains a label >= numClasses"},
      {"weights short", kChainX, f12, kChainLabels, 2, short1, 7,
       "sample_weights length must match X.n_cols"},
      {"unknown criterion", kChainX, f12, kChainLabels, 2, ones, 2,
       "CategoricalClassificationSplitter requires Gini or Entropy"},
  };
  for (const RejectedTraining& c : cases) {
    SCOPED_TRACE(c.name);
    CategoricalClassificationDiscretizer d = trainedChain();
    const CategoricalClassificationDiscretizer before = d;
    // Set after the snapshot and through the field, because the model has to be trained with a
    // valid code before the bad one is tried.
    d.criterion = c.criterion;
    arma::Col<unsigned long long> f = c.features;
    ClassificationDiscretizer& asInterface = d;
    try {
      asInterface.Train(c.X, f, c.y, c.numClasses, 1, 0.0, 0, 0, c.weights);
      FAIL() << "training accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(c.message, e.what());
    }
    expectSameState(before, d);
    // Routing must still accept three values. Had the rejected call stored its own shorter feature
    // list, the length check would refuse them.
    EXPECT_EQ(0u, d.routeToBin({1, 0, 0}));
  }
}

TEST(CategoricalDiscretizer, RejectedRegressionTrainingChangesNothing) {
  CategoricalRegressionDiscretizer d;
  const arma::Row<float> targets = {1, 3, 10, 10, 10, 10};
  train(d, kChainX, features({0, 1, 2}), targets);
  const CategoricalRegressionDiscretizer before = d;
  const arma::Row<float> shortWeights(5, arma::fill::ones);
  // The weights have five entries for six samples. The call also names a different feature list,
  // so any state written before the check would show up in the comparison.
  EXPECT_THROW(train(d, kChainX, features({1, 2}), targets, {}, shortWeights),
               std::invalid_argument);
  expectSameState(before, d);
  d.criterion = 3;
  try {
    train(d, kChainX, features({1, 2}), targets);
    FAIL() << "criterion 3 accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ("CategoricalRegressionSplitter requires SquaredError or AbsoluteError", e.what());
  }
  expectSameState(before, d);
}

TEST(CategoricalDiscretizer, RetrainingReplacesTheModel) {
  CategoricalClassificationDiscretizer d = trainedChain();
  // Samples 0 and 1 have just f1, which is no longer trained, so they move to the missing bin.
  // Among the other four, f2 and f3 both gain 1/2 and the first listed, row 1, is split off.
  // Nothing from the first model may remain in the bins or routing.
  train(d, kChainX, features({1, 2}), {0, 0, 1, 1, 0, 0}, 2);
  EXPECT_EQ(Samples({1, 2}), d.featureIndices);
  EXPECT_EQ(2u, d.numLeaves);
  EXPECT_EQ(Bins({{2, 3}, {4, 5}, {0, 1}}), d.binSampleIndices);
  EXPECT_EQ(std::vector<unsigned long>({1, 0, 0}), d.binPredictions);
  expectRouting({split(1, 0, 1), leaf(1)}, d.routingNodes);
  arma::Row<size_t> bins;
  d.transform(kChainX, bins);
  EXPECT_EQ(Samples({2, 2, 0, 0, 1, 1}), Samples(bins.begin(), bins.end()));
}

// The chain grown plainly: split while the node is impure and its best split
// clears minGainSplit, peeling one category off per step.
TEST(CategoricalDiscretizer, MatchesAPlainChainOnRandomData) {
  // The seed is constant and std::mt19937 yields the same sequence on every platform, so a failing
  // trial number can be replayed.
  std::mt19937 rng(7);
  for (int trial = 0; trial < 100; ++trial) {
    SCOPED_TRACE(trial);
    const size_t rows = 1 + rng() % 6;
    const size_t n = rng() % 40;
    arma::Mat<float> X(rows, n, arma::fill::zeros);
    arma::Row<size_t> labels(n);
    arma::Row<float> weights(n);
    for (size_t s = 0; s < n; ++s) {
      // About one sample in seven gets no indicator, and the NaN written next may overwrite the
      // one that was set. Both feed the missing bin.
      if (rng() % 7 != 0) X(rng() % rows, s) = 1.0f;
      if (rng() % 9 == 0) X(rng() % rows, s) = kNan;
      labels[s] = rng() % 3;
      weights[s] = 0.5f + static_cast<float>(rng() % 4);
    }
    // Drawing with repetition gives duplicate features and leaves some rows untrained, so samples
    // set in those rows alone count as missing.
    arma::Col<unsigned long long> f(1 + rng() % rows);
    for (unsigned long long& k : f)
      k = rng() % rows;
    const Limits limits{rng() % 3, (rng() % 3) * 0.05, 0, 0};

    CategoricalClassificationDiscretizer d(static_cast<int32_t>(rng() % 2));
    train(d, X, f, labels, 3, limits, weights);

    const std::vector<size_t> featureIndices(f.begin(), f.end());
    CategoricalClassificationSplitter splitter(X, weights, featureIndices, labels, 3, d.criterion);
    Bins expected;
    std::vector<RoutingNode> routing;
    // A row with none of the trained indicators set is missing: it never joins
    // the chain and fills the last bin.
    Samples node, missing;
    for (size_t s = 0; s < n; ++s) {
      bool anySet = false;
      for (const size_t k : featureIndices)
        anySet = anySet || X(k, s) >= 0.5f;
      (anySet ? node : missing).push_back(s);
    }
    std::vector<size_t> remaining = featureIndices;
    const double epsilon = std::numeric_limits<double>::epsilon();
    // Each pass removes the chosen feature from the remaining list, so the loop ends at the latest
    // when no feature is left to split on.
    while (splitter.score(node) > epsilon) {
      const LiteralSplit best = literalBestSplit(splitter, node, remaining, limits.minLeafSize);
      // The epsilon is added to the gain, so a gain that falls short of the minimum by rounding
      // alone still counts as reaching it.
      if (!best.found || limits.minGainSplit > epsilon + best.gain) break;
      // Written before the push below, while expected.size() is still the index of the bin about
      // to be added; the out side goes to the node after this one.
      routing.push_back(split(best.feature, expected.size(), routing.size() + 1));
      expected.push_back(best.in);
      node = best.out;
      std::vector<size_t> rest;
      // Drops all copies of the chosen feature, matching the discretizer's handling of duplicates.
      for (const size_t k : remaining) {
        if (k != best.feature) rest.push_back(k);
      }
      remaining = rest;
    }
    routing.push_back(leaf(expected.size()));
    expected.push_back(node);
    expected.push_back(missing);

    EXPECT_EQ(expected, d.binSampleIndices);
    expectRouting(routing, d.routingNodes);
    // The loop includes the missing bin, whose statistics must come from the same splitter
    // functions as those of a leaf. Values are compared exactly, so the discretizer must add up
    // samples in the same order as the lists here.
    for (size_t b = 0; b < expected.size(); ++b) {
      EXPECT_EQ(splitter.predict(expected[b]), d.binPredictions[b]);
      EXPECT_EQ(splitter.statsForSamples(expected[b]), d.binStats[b]);
      EXPECT_EQ(splitter.sumWeights(expected[b]), d.binWeights[b]);
    }
    arma::Row<size_t> routed;
    d.transform(X, routed);
    // Routing the training matrix must return each sample to the bin that training put it in,
    // missing ones included.
    for (size_t b = 0; b < expected.size(); ++b) {
      for (const size_t s : expected[b])
        EXPECT_EQ(b, routed[s]) << "sample " << s;
    }
  }
}
