#include <gtest/gtest.h>

#include <armadillo>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "splitters/criterion.hpp"
#include "splitters/entropy_splitter.hpp"
#include "splitters/gini_splitter.hpp"
#include "splitters/squared_error_splitter.hpp"

namespace {

// Weights are small powers of two and targets small integers, so every sum is exact and the
// reference below, which recomputes each side from scratch, must agree bit for bit.
struct RandomNode {
  arma::Row<float> values;
  arma::Row<float> weights;
  arma::Row<unsigned long> labels;
  arma::Mat<float> targets;
  size_t minLeafSize;
};

RandomNode randomNode(std::mt19937& rng) {
  const size_t n = std::uniform_int_distribution<size_t>(1, 12)(rng);
  std::uniform_int_distribution<int> level(0, 4);
  std::uniform_int_distribution<int> weightCode(0, 3);
  std::uniform_int_distribution<int> label(0, 2);
  const float weightOf[] = {0.0f, 0.5f, 1.0f, 2.0f};
  RandomNode node;
  node.values.set_size(n);
  node.weights.set_size(n);
  node.labels.set_size(n);
  node.targets.set_size(1, n);
  for (size_t i = 0; i < n; ++i) {
    node.values[i] = static_cast<float>(level(rng));  // few levels: many ties
    node.weights[i] = weightOf[weightCode(rng)];
    node.labels[i] = static_cast<unsigned long>(label(rng));
    node.targets[i] = static_cast<float>(level(rng) * 3 - 5);
  }
  node.values = arma::sort(node.values);
  node.minLeafSize = std::uniform_int_distribution<size_t>(0, 3)(rng);
  return node;
}

// Score of the positions first..last computed from scratch.
using RangeScore = std::function<double(size_t first, size_t last)>;

struct ReferenceSplit {
  bool found = false;
  size_t leftEnd = 0;
  double threshold = 0;
  double gain = 0;
};

ReferenceSplit bruteForce(const RandomNode& node, const RangeScore& score) {
  const size_t n = node.values.n_elem;
  double total = 0;
  for (size_t i = 0; i < n; ++i) total += node.weights[i];
  ReferenceSplit best;
  if (n < 2 || n < 2 * node.minLeafSize || total <= 0) return best;
  const double impurity = score(0, n - 1);
  double bestProxy = -std::numeric_limits<double>::infinity();
  for (size_t leftEnd = 0; leftEnd + 1 < n; ++leftEnd) {
    const size_t leftCount = leftEnd + 1;
    const size_t rightCount = n - leftCount;
    if (leftCount < node.minLeafSize || rightCount < node.minLeafSize) continue;
    if (node.values[leftEnd] + 1e-7f >= node.values[leftEnd + 1]) continue;
    double wl = 0;
    for (size_t i = 0; i <= leftEnd; ++i) wl += node.weights[i];
    const double wr = total - wl;
    const double il = score(0, leftEnd);
    const double ir = score(leftEnd + 1, n - 1);
    const double proxy = -wr * ir - il * wl;
    if (proxy <= bestProxy) continue;
    bestProxy = proxy;
    best.found = true;
    best.leftEnd = leftEnd;
    best.threshold = 0.5 * node.values[leftEnd] + 0.5 * node.values[leftEnd + 1];
    best.gain = impurity - (wl / total * il + wr / total * ir);
  }
  return best;
}

RangeScore classScore(const RandomNode& node, bool entropy) {
  return [&node, entropy](size_t first, size_t last) {
    std::vector<double> classWeights(3, 0.0);
    for (size_t i = first; i <= last; ++i) classWeights[node.labels[i]] += node.weights[i];
    const double total = classWeights[0] + classWeights[1] + classWeights[2];
    return entropy ? Criterion::entropy(classWeights, total)
                   : Criterion::gini(classWeights, total);
  };
}

RangeScore squaredErrorScore(const RandomNode& node) {
  return [&node](size_t first, size_t last) {
    double s1 = 0, s2 = 0, w = 0;
    for (size_t i = first; i <= last; ++i) {
      const double y = node.targets[i];
      s1 += node.weights[i] * y;
      s2 += node.weights[i] * y * y;
      w += node.weights[i];
    }
    return Criterion::squaredError({s1, s2}, w);
  };
}

template <typename S>
void expectSameAsReference(S& splitter, const RandomNode& node, const RangeScore& score,
                           int trial) {
  UnivariateSplitCandidate root = splitter.makeRoot();
  const bool found = splitter.findBestSplit(root, node.minLeafSize);
  const ReferenceSplit expected = bruteForce(node, score);
  ASSERT_EQ(found, expected.found) << "trial " << trial;
  if (!found) return;
  EXPECT_EQ(root.leftEnd, expected.leftEnd) << "trial " << trial;
  EXPECT_EQ(root.threshold, expected.threshold) << "trial " << trial;
  EXPECT_EQ(root.gain, expected.gain) << "trial " << trial;
}

TEST(SplitSearchReference, MatchesABruteForceScanOnRandomNodes) {
  std::mt19937 rng(20240611);
  for (int trial = 0; trial < 400; ++trial) {
    RandomNode node = randomNode(rng);
    GiniSplitter gini(node.values, node.weights, node.labels, 3);
    expectSameAsReference(gini, node, classScore(node, false), trial);
    EntropySplitter entropy(node.values, node.weights, node.labels, 3);
    expectSameAsReference(entropy, node, classScore(node, true), trial);
    SquaredErrorSplitter squared(node.values, node.weights, node.targets);
    expectSameAsReference(squared, node, squaredErrorScore(node), trial);
  }
}

}  // namespace
