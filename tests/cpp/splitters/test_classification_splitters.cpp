/*
 * Checks how the Gini and entropy splitters describe a root node, search it for the best threshold
 * and turn the result into two children. A test wraps its samples in ClassData, hands those arrays
 * to a splitter, takes a candidate from makeRoot and passes it to findBestSplit, which writes the
 * split into that same candidate. Scores, predictions and children rest on class weights that the
 * splitter keeps per range of positions, so candidates without stored weights and searches that
 * find nothing are covered too. The expected numbers can be worked out by hand, and many are
 * compared exactly.
 */
#include <gtest/gtest.h>

#include <armadillo>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "../test_support.hpp"
#include "splitters/entropy_splitter.hpp"
#include "splitters/gini_splitter.hpp"

namespace {

// Sorted data for one splitter; the splitter borrows these arrays.
struct ClassData {
  arma::Row<float> values;
  arma::Row<float> weights;
  arma::Row<unsigned long> labels;

  // The vectors are copied into armadillo rows, and an empty w gives each sample weight 1. The
  // object has to outlive every splitter built on it.
  ClassData(std::vector<float> v, std::vector<unsigned long> y, std::vector<float> w = {})
      : values(v),
        weights(w.empty() ? arma::Row<float>(v.size(), arma::fill::ones) : w),
        labels(y) {}
};

template <typename S>
struct Searched {
  S splitter;
  UnivariateSplitCandidate root;
  bool found;

  // Members are initialised in declaration order, so splitter must stay declared before root,
  // which comes from its makeRoot. The search runs here as well, leaving the split fields of root
  // filled in when found is true.
  Searched(ClassData& d, size_t numClasses, size_t minLeafSize = 1)
      : splitter(d.values, d.weights, d.labels, numClasses), root(splitter.makeRoot()) {
    found = splitter.findBestSplit(root, minLeafSize);
  }
};

// Comparing bytes covers all fields at once. Unlike ==, it accepts two identical NaNs and tells
// 0.0 from -0.0.
bool sameFields(const UnivariateSplitCandidate& a, const UnivariateSplitCandidate& b) {
  return std::memcmp(&a, &b, sizeof(a)) == 0;
}

TEST(ClassificationSplitter, RootHoldsClassWeightsAndImpurity) {
  // Class 0 weighs 0.5 + 0.5 = 1, class 1 weighs 1 + 2 = 3, and class 2 has no samples but still
  // gets a slot holding 0.
  ClassData d({1, 2, 3, 4}, {0, 1, 1, 0}, {0.5f, 1, 2, 0.5f});
  GiniSplitter gini(d.values, d.weights, d.labels, 3);
  UnivariateSplitCandidate root = gini.makeRoot();
  EXPECT_EQ(root.start, 0u);
  // The end position is inclusive, so four samples span 0 to 3.
  EXPECT_EQ(root.end, 3u);
  EXPECT_EQ(root.count, 4u);
  EXPECT_EQ(root.depth, 0u);
  EXPECT_EQ(root.weight, 4.0);
  EXPECT_EQ(root.upperBound, std::numeric_limits<double>::infinity());
  EXPECT_EQ(gini.getStats(root), (std::vector<double>{1, 3, 0}));
  EXPECT_DOUBLE_EQ(root.impurity, 1 - (1.0 / 16 + 9.0 / 16));

  EntropySplitter entropy(d.values, d.weights, d.labels, 3);
  EXPECT_DOUBLE_EQ(entropy.makeRoot().impurity, -(0.25 * std::log2(0.25) + 0.75 * std::log2(0.75)));
}

TEST(ClassificationSplitter, PredictTakesHeaviestClassLowestOnTies) {
  struct Case {
    const char* name;
    std::vector<unsigned long> labels;
    std::vector<float> weights;
    size_t numClasses;
    unsigned long expected;
  };
  // In the last case classes 1 and 2 weigh 3 each and class 0 weighs nothing, so the answer 1
  // shows that the lowest index among the tied classes wins, not simply index 0.
  const std::vector<Case> cases = {
      {"heavier second class", {0, 1}, {0.5f, 1.5f}, 2, 1},
      {"equal weights", {0, 1}, {1, 1}, 2, 0},
      {"tie between classes 1 and 2", {1, 1, 1, 2, 2, 2}, {1, 1, 1, 1, 1, 1}, 3, 1},
  };
  for (const Case& c : cases) {
    std::vector<float> values(c.labels.size());
    for (size_t i = 0; i < values.size(); ++i)
      values[i] = static_cast<float>(i);
    ClassData d(values, c.labels, c.weights);
    GiniSplitter s(d.values, d.weights, d.labels, c.numClasses);
    EXPECT_EQ(s.predict(s.makeRoot()), c.expected) << c.name;
  }
}

TEST(ClassificationSplitter, NodesWithoutStatsAreRefused) {
  ClassData d({1, 2}, {0, 1});
  GiniSplitter s(d.values, d.weights, d.labels, 2);
  // The fields describe a plausible node over both samples, but makeRoot was not called, so the
  // splitter holds no class weights for the range 0 to 1.
  UnivariateSplitCandidate unknown;
  unknown.start = 0;
  unknown.end = 1;
  unknown.count = 2;
  unknown.weight = 2;
  const std::string missing = "stats for the given split partition does not exist";
  EXPECT_EQ(messageOf([&] { s.predict(unknown); }), missing);
  EXPECT_EQ(messageOf([&] { s.score(unknown); }), missing);
  EXPECT_EQ(messageOf([&] { s.findBestSplit(unknown, 1); }), missing);
  // Making children fails with its own message, because the candidate carries no split.
  EXPECT_EQ(messageOf([&] { s.makeChildPair(unknown); }),
            "Cannot make children for a class that has not found a best split");
}

TEST(ClassificationSplitter, TieToleranceIsSinglePrecision) {
  struct Case {
    const char* name;
    float low;
    float high;
    bool separated;
  };
  // The left value plus 1e-7f is compared with the right one in float. The float after 1 is about
  // 1 + 1.19e-7, and 1 + 1e-7f rounds to that same float, so the pair counts as tied; in double it
  // would be separated.
  const std::vector<Case> cases = {
      {"equal values", 1.0f, 1.0f, false},
      {"adjacent floats above 1", 1.0f, std::nextafter(1.0f, 2.0f), false},
      {"0 and 1e-7", 0.0f, 1e-7f, false},
      {"0 and 2e-7", 0.0f, 2e-7f, true},
  };
  for (const Case& c : cases) {
    ClassData d({c.low, c.high}, {0, 1});
    Searched<GiniSplitter> s(d, 2);
    EXPECT_EQ(s.found, c.separated) << c.name;
  }
}

TEST(ClassificationSplitter, PerfectSeparationAtTheRoot) {
  ClassData d({1, 2, 3, 4}, {0, 0, 1, 1});
  Searched<GiniSplitter> gini(d, 2);
  ASSERT_TRUE(gini.found);
  // The threshold is the midpoint of 2 and 3. Two equal classes have a Gini impurity of 0.5 and an
  // entropy of 1 bit, and as both sides are pure the gain is the whole impurity.
  EXPECT_EQ(gini.root.threshold, 2.5);
  EXPECT_EQ(gini.root.leftEnd, 1u);
  EXPECT_EQ(gini.root.rightStart, 2u);
  EXPECT_EQ(gini.root.leftImpurity, 0.0);
  EXPECT_EQ(gini.root.rightImpurity, 0.0);
  EXPECT_EQ(gini.root.gain, 0.5);

  Searched<EntropySplitter> entropy(d, 2);
  ASSERT_TRUE(entropy.found);
  EXPECT_EQ(entropy.root.threshold, 2.5);
  EXPECT_EQ(entropy.root.gain, 1.0);
}

TEST(ClassificationSplitter, GainIsScaledByTheNodeShareOfTotalWeight) {
  // Positions 2..5 hold two pure halves; the node carries 4 of the 6 units of weight.
  ClassData d({1, 2, 3, 4, 5, 6}, {1, 0, 0, 0, 1, 1});
  for (bool useEntropy : {false, true}) {
    GiniSplitter gini(d.values, d.weights, d.labels, 2);
    EntropySplitter entropy(d.values, d.weights, d.labels, 2);
    Splitter<double, unsigned long>& s =
        useEntropy ? static_cast<Splitter<double, unsigned long>&>(entropy) : gini;
    s.makeRoot();
    UnivariateSplitCandidate node;
    node.start = 2;
    node.end = 5;
    node.count = 4;
    node.weight = 4;
    // No split produced this node, so its class weights are stored by hand: two samples of class 0
    // and two of class 1. The call to score below looks them up by the range 2 to 5.
    s.partitionStats.write(2, 5, {2, 2});
    node.impurity = s.score(node);
    ASSERT_TRUE(s.findBestSplit(node, 1));
    EXPECT_EQ(node.threshold, 4.5);
    // With Gini the gain is 4/6 * 0.5, about 0.333; with entropy it is 4/6 * 1, about 0.667.
    EXPECT_DOUBLE_EQ(node.gain, (4.0 / 6.0) * (useEntropy ? 1.0 : 0.5));
  }
}

TEST(ClassificationSplitter, EqualProxiesKeepTheLowestBoundary) {
  // Cutting after the first or after the third sample leaves the same {1, 2} mix on one side.
  ClassData d({1, 2, 3, 4}, {0, 1, 1, 0});
  // Either outer cut leaves a pure side and a side of weight 3 with impurity 4/9, a weighted sum
  // of 4/3. The middle cut gives 2 * 0.5 + 2 * 0.5 = 2 and loses.
  Searched<GiniSplitter> s(d, 2);
  ASSERT_TRUE(s.found);
  EXPECT_EQ(s.root.leftEnd, 0u);
  EXPECT_EQ(s.root.threshold, 1.5);
}

TEST(ClassificationSplitter, MinLeafSizeLimitsTheWalk) {
  // The purest cut isolates the first sample; larger leaves push the cut to the right.
  ClassData d({1, 2, 3, 4, 5, 6}, {0, 1, 1, 1, 1, 1});
  struct Case {
    size_t minLeafSize;
    bool found;
    double threshold;
  };
  // A minimum of 0 acts like 1. With 3, only the cut into three and three is left, and 4 would
  // need eight samples where there are six.
  const std::vector<Case> cases = {
      {0, true, 1.5}, {1, true, 1.5}, {2, true, 2.5}, {3, true, 3.5}, {4, false, 0}};
  for (const Case& c : cases) {
    GiniSplitter s(d.values, d.weights, d.labels, 2);
    UnivariateSplitCandidate root = s.makeRoot();
    const UnivariateSplitCandidate before = root;
    EXPECT_EQ(s.findBestSplit(root, c.minLeafSize), c.found) << c.minLeafSize;
    if (!c.found) {
      // A failed search must leave the candidate untouched and store no side weights for its
      // range.
      EXPECT_TRUE(sameFields(root, before));
      EXPECT_EQ(s.childStats.copyOf(root.start, root.end), nullptr);
      continue;
    }
    EXPECT_EQ(root.threshold, c.threshold) << c.minLeafSize;
    EXPECT_GE(root.leftCount, c.minLeafSize);
    EXPECT_GE(root.rightCount, c.minLeafSize);
  }

  // Samples below the first evaluated boundary still moved to the left side.
  GiniSplitter s(d.values, d.weights, d.labels, 2);
  UnivariateSplitCandidate root = s.makeRoot();
  ASSERT_TRUE(s.findBestSplit(root, 2));
  EXPECT_EQ(*s.childStats.copyOf(0, 5), (std::vector<std::vector<double>>{{1, 1}, {0, 4}}));
}

TEST(ClassificationSplitter, NodesThatCannotSplit) {
  struct Case {
    const char* name;
    std::vector<float> values;
    std::vector<unsigned long> labels;
    std::vector<float> weights;
  };
  // One position offers no boundary, tied values offer none that separates, and the last case has
  // a usable boundary but no weight to divide.
  const std::vector<Case> cases = {
      {"single position", {1}, {0}, {1}},
      {"all values equal", {2, 2, 2}, {0, 1, 0}, {1, 1, 1}},
      {"zero weight", {1, 2}, {0, 1}, {0, 0}},
  };
  for (const Case& c : cases) {
    ClassData d(c.values, c.labels, c.weights);
    GiniSplitter s(d.values, d.weights, d.labels, 2);
    UnivariateSplitCandidate root = s.makeRoot();
    const UnivariateSplitCandidate before = root;
    EXPECT_FALSE(s.findBestSplit(root, 1)) << c.name;
    EXPECT_TRUE(sameFields(root, before)) << c.name;
    EXPECT_EQ(messageOf([&] { s.makeChildPair(root); }),
              "Cannot make children for a class that has not found a best split")
        << c.name;
  }
}

TEST(ClassificationSplitter, NonFiniteValuesInTheWalk) {
  const float inf = std::numeric_limits<float>::infinity();
  // A non-finite right value ends the walk; the boundaries before it still count.
  ClassData stops({1, 2, inf}, {0, 1, 1});
  Searched<GiniSplitter> s(stops, 2);
  ASSERT_TRUE(s.found);
  EXPECT_EQ(s.root.threshold, 1.5);
  // The infinite sample still belongs to the right side, although no threshold is placed next to
  // it.
  EXPECT_EQ(s.root.rightEnd, 2u);

  ClassData nanFirst({std::nanf(""), 1}, {0, 1});
  GiniSplitter g(nanFirst.values, nanFirst.weights, nanFirst.labels, 2);
  UnivariateSplitCandidate root = g.makeRoot();
  // A NaN in the first position is reported as an error instead of quietly ending the walk.
  EXPECT_EQ(messageOf([&] { g.findBestSplit(root, 1); }), "NaN value passed to findBestSplit");
}

TEST(ClassificationSplitter, ChildrenInheritTheSplitAndItsStats) {
  ClassData d({1, 2, 3, 4, 5}, {0, 0, 1, 1, 1}, {1, 2, 1, 1, 0.5f});
  Searched<GiniSplitter> s(d, 2);
  ASSERT_TRUE(s.found);
  const std::array<UnivariateSplitCandidate, 2> children = s.splitter.makeChildPair(s.root);
  const UnivariateSplitCandidate& left = children[0];
  const UnivariateSplitCandidate& right = children[1];
  EXPECT_EQ(left.depth, 1u);
  EXPECT_EQ(left.start, 0u);
  EXPECT_EQ(left.end, 1u);
  EXPECT_EQ(left.count, 2u);
  EXPECT_EQ(left.weight, 3.0);
  // The left child is bounded above by the threshold, while the right child keeps the infinite
  // bound of the root. Gain and threshold start again at 0 because neither child has been
  // searched.
  EXPECT_EQ(left.upperBound, 2.5);
  EXPECT_EQ(left.gain, 0.0);
  EXPECT_EQ(left.threshold, 0.0);
  EXPECT_EQ(right.start, 2u);
  EXPECT_EQ(right.end, 4u);
  EXPECT_EQ(right.count, 3u);
  EXPECT_EQ(right.weight, 2.5);
  EXPECT_EQ(right.upperBound, std::numeric_limits<double>::infinity());
  // The side weights found by the search are now stored under the children's own ranges, which is
  // what lets predict work on a child directly.
  EXPECT_EQ(s.splitter.getStats(left), (std::vector<double>{3, 0}));
  EXPECT_EQ(s.splitter.getStats(right), (std::vector<double>{0, 2.5}));
  EXPECT_EQ(s.splitter.predict(right), 1u);
}

}  // namespace
