/*
 * Checks the search that picks the next category to peel off a node, and the criteria that score
 * it. A candidate carries the node's samples and features into findBestSplit, which fills in the
 * gain, the chosen feature and the two sample lists; makeChildren then turns that result into an
 * out child that can split again and a terminal in child. Small cases have gains worked by hand,
 * and random ones are compared bit for bit with a literal search. The remaining tests cover
 * scores, predictions, statistics and the errors for bad codes, indices and labels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <armadillo>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "categorical/categorical_classification_splitter.hpp"
#include "categorical/categorical_regression_splitter.hpp"
#include "categorical/categorical_split_candidate.hpp"
#include "literal_split_search.hpp"

namespace {

using Samples = std::vector<size_t>;
constexpr int kEntropy = 0;
constexpr int kGini = 1;
constexpr int kSquaredError = 2;
constexpr int kAbsoluteError = 4;

// Four samples with labels {0, 0, 1, 1}: row 0 is f1 = {1, 1, 0, 0}, row 1 is
// f2 = {1, 0, 0, 0}, row 2 repeats f1.
struct FourSamples {
  arma::Mat<float> X = indicatorMatrix(3, {{0, 1, 2}, {0, 2}, {}, {}});
  arma::Row<float> weights = arma::Row<float>(4, arma::fill::ones);
  arma::Row<unsigned long> y = {0, 0, 1, 1};
  std::vector<size_t> featureIndices = {0, 1, 2};
  CategoricalClassificationSplitter splitter{X, weights, featureIndices, y, 2, kGini};

  // Builds a root over all four samples with the totals a caller would have filled in: two samples
  // of each class give weight 4 and Gini impurity 1 - (1/4 + 1/4) = 0.5.
  CategoricalSplitCandidate node(std::vector<size_t> features) const {
    CategoricalSplitCandidate c;
    c.samples = {0, 1, 2, 3};
    c.features = std::move(features);
    c.count = 4;
    c.weight = 4.0;
    c.impurity = 0.5;
    c.gain = 42.0;  // stale value: every outcome must overwrite or keep it knowingly
    return c;
  }
};

CategoricalSplitCandidate withGain(double gain) {
  CategoricalSplitCandidate c;
  c.gain = gain;
  return c;
}

}  // namespace

// The plain < is false for each comparison with NaN, which would not give a consistent order. Here
// a positive NaN ranks above infinity and a negative one below minus infinity, while the two zeros
// stay equal.
TEST(CategoricalSplitCandidate, OrdersByGainWithSignedNans) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(withGain(0.1) < withGain(0.5));
  EXPECT_FALSE(withGain(-0.0) < withGain(0.0));
  EXPECT_FALSE(withGain(0.0) < withGain(-0.0));
  EXPECT_TRUE(withGain(inf) < withGain(nan));
  EXPECT_TRUE(withGain(-nan) < withGain(-inf));
  EXPECT_FALSE(withGain(nan) < withGain(nan));
}

TEST(CategoricalSplitter, PicksTheIndicatorWithTheLargestGain) {
  FourSamples data;
  CategoricalSplitCandidate alone = data.node({1});
  ASSERT_TRUE(data.splitter.findBestSplit(alone, 1));
  // f2 puts sample 0 alone on the in side, which is pure. The out side has labels {0, 1, 1} with
  // impurity 4/9 and weight 3, so the gain is 0.5 - (4/3)/4 = 1/6.
  EXPECT_NEAR(0.5 - (4.0 / 9.0 * 3.0) / 4.0, alone.gain, 1e-15);

  // f1 is listed second but separates the classes fully and gains 0.5, so it must replace f2,
  // which was tried first.
  CategoricalSplitCandidate c = data.node({1, 0});
  ASSERT_TRUE(data.splitter.findBestSplit(c, 1));
  EXPECT_EQ(0.5, c.gain);
  EXPECT_EQ(0u, c.splitFeature);
  EXPECT_EQ(Samples({0, 1}), c.inSamples);
  EXPECT_EQ(Samples({2, 3}), c.outSamples);
}

TEST(CategoricalSplitter, FirstOfEqualGainsWins) {
  FourSamples data;
  // Row 2 repeats row 0, so both gain 0.5. The winner is the first in the node's feature list, not
  // the lowest row number, so the order of the list is part of the result.
  CategoricalSplitCandidate c = data.node({2, 0});
  ASSERT_TRUE(data.splitter.findBestSplit(c, 1));
  EXPECT_EQ(2u, c.splitFeature);
  CategoricalSplitCandidate twice = data.node({0, 0});
  ASSERT_TRUE(data.splitter.findBestSplit(twice, 1));
  EXPECT_EQ(0u, twice.splitFeature);
  EXPECT_EQ(0.5, twice.gain);
}

TEST(CategoricalSplitter, NodesWithoutAnAdmissibleSplit) {
  FourSamples data;
  CategoricalSplitCandidate tooSmall = data.node({0, 1});
  // f1 divides the samples 2 and 2, f2 divides them 1 and 3, so neither leaves three on both
  // sides. A search that finds nothing resets the stale gain to 0.
  EXPECT_FALSE(data.splitter.findBestSplit(tooSmall, 3));
  EXPECT_EQ(0.0, tooSmall.gain);
  EXPECT_TRUE(tooSmall.inSamples.empty());

  CategoricalSplitCandidate noFeatures = data.node({});
  EXPECT_FALSE(data.splitter.findBestSplit(noFeatures, 1));
  EXPECT_EQ(0.0, noFeatures.gain);

  CategoricalSplitCandidate terminal = data.node({0});
  terminal.terminal = true;
  EXPECT_FALSE(data.splitter.findBestSplit(terminal, 1));
  // A terminal node is turned away before the search starts, so its gain keeps the stale 42,
  // unlike the other refusals here.
  EXPECT_EQ(42.0, terminal.gain);

  // Zeroing the weights after construction leaves a node with samples but no total weight to
  // divide by. The search must report no split instead of a NaN gain.
  data.weights.zeros();
  CategoricalSplitCandidate weightless = data.node({0});
  EXPECT_FALSE(data.splitter.findBestSplit(weightless, 1));
  EXPECT_EQ(0.0, weightless.gain);
}

TEST(CategoricalSplitter, MinLeafSizeZeroAdmitsAOneSidedFeature) {
  FourSamples data;
  data.X.row(1).fill(std::numeric_limits<float>::quiet_NaN());  // NaN is "not set"
  CategoricalSplitCandidate c = data.node({1});
  // With NaN in all of row 1 no sample has f2 set, so the in side is empty and the gain is 0. A
  // minimum of 0 still admits that split, so callers that pass 0 must cope with an empty child.
  ASSERT_TRUE(data.splitter.findBestSplit(c, 0));
  EXPECT_EQ(0.0, c.gain);
  EXPECT_TRUE(c.inSamples.empty());
  EXPECT_EQ(Samples({0, 1, 2, 3}), c.outSamples);
}

TEST(CategoricalSplitter, MakeChildrenPeelsTheCategoryOff) {
  FourSamples data;
  // Feature 0 is listed twice to show that both copies disappear from the out child. It beats the
  // equal row 2 because it comes earlier in the list.
  CategoricalSplitCandidate c = data.node({1, 0, 2, 0});
  c.depth = 3;
  c.nodeId = 7;
  ASSERT_TRUE(data.splitter.findBestSplit(c, 1));
  ASSERT_EQ(0u, c.splitFeature);
  const std::vector<CategoricalSplitCandidate> children = data.splitter.makeChildren(c);
  ASSERT_EQ(2u, children.size());

  // The out child comes first. Its weight, count and impurity are computed for the samples it
  // keeps, and its features are the parent's without the one just used, in the same order.
  const CategoricalSplitCandidate& out = children[0];
  EXPECT_EQ(4u, out.depth);
  EXPECT_EQ(0u, out.nodeId);
  EXPECT_EQ(Samples({2, 3}), out.samples);
  EXPECT_EQ(Samples({1, 2}), out.features);
  EXPECT_EQ(2u, out.count);
  EXPECT_EQ(2.0, out.weight);
  EXPECT_EQ(0.0, out.impurity);
  EXPECT_FALSE(out.terminal);

  // The in child holds a single category, so it gets no features and is marked terminal, which
  // makes findBestSplit refuse it.
  const CategoricalSplitCandidate& in = children[1];
  EXPECT_EQ(4u, in.depth);
  EXPECT_EQ(0u, in.nodeId);
  EXPECT_EQ(Samples({0, 1}), in.samples);
  EXPECT_TRUE(in.features.empty());
  EXPECT_TRUE(in.terminal);
  // Search results must not carry over from the parent, whose gain and sample lists are filled at
  // this point.
  for (const CategoricalSplitCandidate& child : children) {
    EXPECT_EQ(0.0, child.gain);
    EXPECT_EQ(0u, child.splitFeature);
    EXPECT_TRUE(child.inSamples.empty() && child.outSamples.empty());
  }
}

TEST(CategoricalSplitter, UncheckedIndicesRaiseOutOfRange) {
  FourSamples data;
  CategoricalSplitCandidate badFeature = data.node({0, 3});
  EXPECT_THROW(data.splitter.findBestSplit(badFeature, 1), std::out_of_range);

  // Weights and labels cover a fifth sample that X does not have.
  data.weights = arma::Row<float>(5, arma::fill::ones);
  data.y = {0, 0, 1, 1, 1};
  // Index 4 is valid for the weights and labels but is one past the last column of X, so the read
  // of the indicator itself has to raise the error.
  CategoricalSplitCandidate badSample = data.node({0});
  badSample.samples.push_back(4);
  EXPECT_THROW(data.splitter.findBestSplit(badSample, 1), std::out_of_range);
}

namespace {

// The shapes of random search inputs: up to maxRows indicator rows,
// minEntries to maxEntries feature entries, labels below numClasses. The
// entries are random rows, repeats included, or a run of consecutive rows.
struct SearchShape {
  const char* name;
  int trials;
  size_t maxRows;
  size_t minEntries;
  size_t maxEntries;
  size_t numClasses;
  bool consecutive;
};

// Comparing doubles with == would accept -0.0 for 0.0 and reject a NaN gain even when both
// searches produce it. Comparing the bits treats both cases strictly, and memcpy reads them
// without breaking the aliasing rules.
uint64_t bitsOf(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Small integral weights let the out sides be derived from the node. Huge
// integral ones and fractional ones of widely spread magnitudes must not, since
// their sums round and so depend on the order of the samples.
float randomWeight(std::mt19937& rng, int kind) {
  const float huge[] = {1.0f, 3.0f, 16777216.0f, 16777218.0f, -1073741824.0f, 1.1529215e18f};
  const float spread[] = {0.3f, 1e-9f, 1.6e7f, 1.5f, 2e-3f, 3e-5f};
  // Kind 0 gives multiples of 0.3, kind 1 the integers 0 to 3 and kind 2 the integers -3 to 5; the
  // cast to int must come before the subtraction, or the unsigned value would wrap. In the last
  // two, sums round even in double: adding 1 to 1.1529215e18 changes nothing.
  switch (kind) {
    case 0:
      return static_cast<float>(rng() % 7) * 0.3f;
    case 1:
      return static_cast<float>(rng() % 4);
    case 2:
      return static_cast<float>(static_cast<int>(rng() % 9) - 3);
    case 3:
      return huge[rng() % 6];
    default:
      return spread[rng() % 6];
  }
}

// Runs both searches on the same node and minimum leaf size. The copy is needed because
// findBestSplit writes its result into the candidate it is given. When no split exists, the gain
// of 0 is the one result that is defined to compare.
template <typename T>
void expectPlainSearch(CategoricalSplitter<double, T>& splitter,
                       const CategoricalSplitCandidate& node, size_t minLeafSize) {
  const LiteralSplit expected =
      literalBestSplit(splitter, node.samples, node.features, minLeafSize);
  CategoricalSplitCandidate actual = node;
  ASSERT_EQ(expected.found, splitter.findBestSplit(actual, minLeafSize));
  if (!expected.found) {
    EXPECT_EQ(0.0, actual.gain);
    return;
  }
  EXPECT_EQ(bitsOf(expected.gain), bitsOf(actual.gain));
  EXPECT_EQ(expected.feature, actual.splitFeature);
  EXPECT_EQ(expected.in, actual.inSamples);
  EXPECT_EQ(expected.out, actual.outSamples);
}

}  // namespace

// Random indicator groups, some samples in no category or in two, NaN cells,
// repeated feature entries and every kind of weight: each criterion's search
// must match the plain one exactly, gain included.
TEST(CategoricalSplitter, MatchesThePlainSearchBitForBit) {
  // The fields are trials, the most rows, the entry range, the class count and whether rows are
  // consecutive. With 65 to 80 entries over at most 6 rows, repeats are certain. The last shape
  // has 2097153 classes, where one full list of counts as doubles takes about 16 MiB, so extra
  // trials are costly.
  const SearchShape shapes[] = {
      {"a few entries", 400, 6, 0, 8, 3, false},
      {"consecutive rows", 200, 40, 0, 40, 3, true},
      {"more entries than one word of bits", 20, 6, 65, 80, 3, false},
      {"rows spread wider than one word of bits", 60, 120, 1, 12, 3, false},
      {"more classes than the count table takes", 3, 3, 1, 2, (size_t{1} << 21) + 1, false},
  };
  // Set: 0.5 and above, infinity included; not set: below 0.5, and NaN.
  const float cellValues[] = {0.75f,
                              0.75f,
                              0.75f,
                              0.5f,
                              0.49999997f,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN()};
  const float unusualTargets[] = {-0.0f, 0.0f, std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::quiet_NaN()};
  std::mt19937 rng(20240611);
  for (const SearchShape& shape : shapes) {
    for (int trial = 0; trial < shape.trials; ++trial) {
      SCOPED_TRACE(::testing::Message() << shape.name << ", trial " << trial);
      const size_t rows = 1 + rng() % shape.maxRows;
      const size_t n = rng() % 120;
      const int weightKind = static_cast<int>(rng() % 5);
      arma::Mat<float> X(rows, n, arma::fill::zeros);
      arma::Row<float> weights(n);
      arma::Row<unsigned long> labels(n);
      arma::Row<float> targets(n);
      for (size_t s = 0; s < n; ++s) {
        // One cell per sample comes from the table. About one sample in six gets a further cell,
        // often in another row, and one in ten is cleared, so groups need not be strictly one-hot.
        X(rng() % rows, s) = cellValues[rng() % 8];
        if (rng() % 6 == 0) X(rng() % rows, s) = 1.0f;
        if (rng() % 10 == 0) X.col(s).zeros();
        weights[s] = randomWeight(rng, weightKind);
        labels[s] = rng() % shape.numClasses;
        targets[s] = static_cast<float>(rng() % 100) / 7.0f;
      }
      // Just the samples and features are filled in. Count, weight and impurity keep their
      // defaults, and the search must match the literal one all the same.
      CategoricalSplitCandidate node;
      const size_t entries = shape.minEntries + rng() % (shape.maxEntries - shape.minEntries + 1);
      if (shape.consecutive) {
        const size_t first = rng() % rows;
        // The run is cut off at the last row, so it can be shorter than the number of entries
        // drawn.
        for (size_t f = first; f < rows && f < first + entries; ++f)
          node.features.push_back(f);
      } else {
        for (size_t k = 0; k < entries; ++k)
          node.features.push_back(rng() % rows);
      }
      for (size_t s = 0; s < n; ++s) {
        // Keeps about three samples in four, so a node is usually a proper subset of the columns
        // and its positions differ from the sample indices.
        if (rng() % 4 != 0) node.samples.push_back(s);
      }
      const size_t minLeafSize = rng() % 4;

      for (const int criterion : {kEntropy, kGini}) {
        CategoricalClassificationSplitter classifier(X, weights, node.features, labels,
                                                     shape.numClasses, criterion);
        expectPlainSearch<unsigned long>(classifier, node, minLeafSize);
      }
      for (const int criterion : {kSquaredError, kAbsoluteError}) {
        CategoricalRegressionSplitter regressor(X, weights, node.features, targets, criterion);
        expectPlainSearch<float>(regressor, node, minLeafSize);
      }

      // Absolute error shares one target order among the candidates of a node: it
      // must also hold for signed zeros, infinities and NaN targets (which the
      // lists take), and for node lists in any order.
      arma::Row<float> unusual = targets;
      for (size_t s = 0; s < n; ++s) {
        if (rng() % 8 == 0) unusual[s] = unusualTargets[rng() % 5];
      }
      CategoricalSplitCandidate shuffled = node;
      // The literal search gets the same shuffled list, so both sides add up in the same order;
      // with rounding weights a different order could change the last bits of the gain.
      std::shuffle(shuffled.samples.begin(), shuffled.samples.end(), rng);
      for (const CategoricalSplitCandidate* order : {&node, &shuffled}) {
        CategoricalRegressionSplitter regressor(X, weights, node.features, unusual,
                                                kAbsoluteError);
        expectPlainSearch<float>(regressor, *order, minLeafSize);
      }
    }
  }
}

namespace {

// Labels and targets share one column: numClasses 0 marks a regression case.
struct CriterionCase {
  const char* name;
  size_t numClasses;
  int criterion;
  std::vector<float> y;
  std::vector<float> weights;
  double score;
  double prediction;
  std::vector<double> stats;
};

}  // namespace

TEST(CategoricalSplitters, ScorePredictAndStats) {
  // Some values by hand: weights 0.5 and 1.5 give Gini 1 - (1/16 + 9/16) = 0.375. Squared error on
  // 1 and 3 with weights 1 and 3 has mean 10/4 = 2.5 and score 28/4 - 6.25 = 0.75. Absolute error
  // with weights 1, 1, 3 has median 10 and score (9 + 8)/5 = 3.4. An unknown classification code
  // scores 0 as long as the list has no weight.
  const CriterionCase cases[] = {
      {"gini, two by two", 2, kGini, {0, 0, 1, 1}, {1, 1, 1, 1}, 0.5, 0, {2, 2}},
      {"entropy, two by two", 2, kEntropy, {0, 0, 1, 1}, {1, 1, 1, 1}, 1.0, 0, {2, 2}},
      {"heavier class wins", 2, kGini, {0, 1}, {0.5f, 1.5f}, 0.375, 1, {0.5, 1.5}},
      {"tie goes to lowest class", 2, kGini, {0, 1}, {1, 1}, 0.5, 0, {1, 1}},
      {"weightless classes", 3, kGini, {0, 2}, {0, 0}, 0.0, 0, {0, 0, 0}},
      {"empty classes", 2, kEntropy, {}, {}, 0.0, 0, {0, 0}},
      {"unknown code, empty list", 2, 3, {}, {}, 0.0, 0, {0, 0}},
      {"unknown code, no weight", 2, 3, {1}, {0}, 0.0, 0, {0, 0}},
      {"squared error", 0, kSquaredError, {1, 3}, {1, 1}, 1.0, 2, {4, 10}},
      {"squared error, weighted", 0, kSquaredError, {1, 3}, {1, 3}, 0.75, 2.5, {10, 28}},
      {"squared error, no weight", 0, kSquaredError, {1, 3}, {0, 0}, 0.0, 0, {0, 0}},
      {"squared error, empty", 0, kSquaredError, {}, {}, 0.0, 0, {0, 0}},
      {"absolute error", 0, kAbsoluteError, {1, 2, 10}, {1, 1, 1}, 3.0, 2, {}},
      {"absolute error, weighted", 0, kAbsoluteError, {1, 2, 10}, {1, 1, 3}, 3.4, 10, {}},
      {"absolute error, empty", 0, kAbsoluteError, {}, {}, 0.0, 0, {}},
  };
  // Scores, predictions and statistics come from weights and targets alone, so an empty matrix and
  // no features are enough.
  const arma::Mat<float> X;
  const std::vector<size_t> featureIndices;
  for (const CriterionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const arma::Row<float> weights(c.weights);
    Samples samples;
    for (size_t s = 0; s < c.y.size(); ++s)
      samples.push_back(s);
    if (c.numClasses == 0) {
      const arma::Row<float> y(c.y);
      CategoricalRegressionSplitter splitter(X, weights, featureIndices, y, c.criterion);
      EXPECT_DOUBLE_EQ(c.score, splitter.score(samples));
      EXPECT_EQ(static_cast<float>(c.prediction), splitter.predict(samples));
      EXPECT_EQ(c.stats, splitter.statsForSamples(samples));
    } else {
      // The shared column stores labels as floats, so they are converted back to integers before
      // the classifier gets them.
      const arma::Row<unsigned long> y = arma::conv_to<arma::Row<unsigned long>>::from(c.y);
      CategoricalClassificationSplitter splitter(X, weights, featureIndices, y, c.numClasses,
                                                 c.criterion);
      EXPECT_DOUBLE_EQ(c.score, splitter.score(samples));
      EXPECT_EQ(static_cast<unsigned long>(c.prediction), splitter.predict(samples));
      EXPECT_EQ(c.stats, splitter.statsForSamples(samples));
      EXPECT_EQ(c.stats, splitter.classCounts(samples));
    }
  }
}

TEST(CategoricalSplitters, UnknownCriterionCodesAreRejected) {
  const arma::Mat<float> X;
  const std::vector<size_t> featureIndices;
  const arma::Row<float> weights = {1, 1};
  const Samples samples = {0, 1};
  const arma::Row<float> targets = {1, 3};
  // Construction accepts the unknown code; the error appears on use. Regression refuses statistics
  // and predictions even for an empty list, since the code decides what an empty result looks
  // like.
  CategoricalRegressionSplitter regressor(X, weights, featureIndices, targets, 3);
  EXPECT_THROW(regressor.statsForSamples({}), std::invalid_argument);
  EXPECT_THROW(regressor.predict({}), std::invalid_argument);
  EXPECT_THROW(regressor.predict(samples), std::invalid_argument);
  try {
    regressor.score(samples);
    FAIL() << "score accepted criterion 3";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ("CategoricalRegressionSplitter requires SquaredError or AbsoluteError", e.what());
  }

  const arma::Row<unsigned long> labels = {0, 1};
  CategoricalClassificationSplitter classifier(X, weights, featureIndices, labels, 2, 2);
  try {
    // The samples carry weight here, so the score needs the criterion and must throw, unlike the
    // empty and weightless lists in the table above.
    classifier.score(samples);
    FAIL() << "score accepted criterion 2";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ("CategoricalClassificationSplitter requires Gini or Entropy", e.what());
  }
}

TEST(CategoricalSplitters, OutOfRangeIndicesAndLabels) {
  const arma::Mat<float> X;
  const std::vector<size_t> featureIndices;
  const arma::Row<float> weights = {1, 1};
  const arma::Row<unsigned long> labels = {0, 2};
  CategoricalClassificationSplitter classifier(X, weights, featureIndices, labels, 2, kGini);
  // The two failures have different types: sample 2 lies past the two weights and labels, which is
  // an index error, while sample 1 exists but has label 2 with two classes, which is an invalid
  // argument.
  EXPECT_THROW(classifier.score({0, 2}), std::out_of_range);
  EXPECT_THROW(classifier.classCounts({1}), std::invalid_argument);

  // There are two weights but one target, so index 1 passes for the weights and the read of the
  // target has to catch it.
  const arma::Row<float> targets = {1};
  CategoricalRegressionSplitter regressor(X, weights, featureIndices, targets, kAbsoluteError);
  EXPECT_THROW(regressor.predict({1}), std::out_of_range);
}
