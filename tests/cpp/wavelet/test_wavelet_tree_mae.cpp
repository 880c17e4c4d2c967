#include <gtest/gtest.h>

#include <algorithm>
#include <armadillo>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "wavelet/wavelet_tree_mae.hpp"
#include "wavelet/wnode.hpp"

namespace {

WaveletTreeMAE makeTree(const std::vector<float>& values, std::vector<float> weights = {}) {
  if (weights.empty()) weights.assign(values.size(), 1.0f);
  return WaveletTreeMAE(arma::Row<float>(values), arma::Row<float>(weights));
}

void expectAllZero(const MedianQuantileStats& s) {
  EXPECT_EQ(s.median, 0.0);
  EXPECT_EQ(s.sumWyBelow, 0.0);
  EXPECT_EQ(s.sumWy, 0.0);
  EXPECT_EQ(s.lastBelowIndex, 0);
  EXPECT_EQ(s.count, 0);
  EXPECT_EQ(s.meanAbsError, 0.0);
}

struct MedianCase {
  std::string name;
  std::vector<float> values;
  std::vector<float> weights;  // empty: unit weights
  int l;
  int r;
  double median;
  double meanAbsError;
  double sumWyBelow;
  double sumWy;
  int lastBelowIndex;
};

TEST(WaveletTreeMAE, MedianAndErrorOfWorkedRanges) {
  const std::vector<MedianCase> cases = {
      {"odd count takes the middle value", {3, 1, 2}, {}, 0, 2, 2.0, 2.0 / 3.0, 1.0, 6.0, 0},
      {"exact half takes the midpoint", {1, 2}, {}, 0, 1, 1.5, 0.5, 1.0, 3.0, 0},
      {"even count of distinct values", {1, 2, 3, 4}, {}, 0, 3, 2.5, 1.0, 3.0, 10.0, 1},
      {"single distinct value", {5, 5, 5}, {}, 0, 2, 5.0, 0.0, 0.0, 15.0, 0},
      {"heavier upper value", {1, 2}, {1, 3}, 0, 1, 2.0, 0.25, 1.0, 7.0, 0},
      {"inner range of a longer sequence", {9, 3, 1, 2, 0}, {}, 1, 3, 2.0, 2.0 / 3.0, 1.0, 6.0, 0},
      // The midpoint 2 is a value outside the range: nothing of the range sits on it.
      {"midpoint hits a value outside the range", {1, 3, 2}, {}, 0, 1, 2.0, 1.0, 1.0, 4.0, 0},
      {"midpoint across values outside the range", {1, 5, 2, 4}, {}, 0, 1, 3.0, 2.0, 1.0, 6.0, 0},
      // A zero-weight value is still present: the midpoint pairs with it, not with 1.
      {"zero-weight value below the median", {1, 2, 3}, {1, 0, 1}, 0, 2, 2.5, 1.0, 1.0, 4.0, 1},
  };
  for (const MedianCase& c : cases) {
    SCOPED_TRACE(c.name);
    const WaveletTreeMAE tree = makeTree(c.values, c.weights);
    const MedianQuantileStats s = tree.quantileStatsForMedian(c.l, c.r);
    EXPECT_DOUBLE_EQ(s.median, c.median);
    EXPECT_DOUBLE_EQ(s.meanAbsError, c.meanAbsError);
    EXPECT_DOUBLE_EQ(s.sumWyBelow, c.sumWyBelow);
    EXPECT_DOUBLE_EQ(s.sumWy, c.sumWy);
    EXPECT_EQ(s.lastBelowIndex, c.lastBelowIndex);
    EXPECT_EQ(s.count, c.r - c.l + 1);
    EXPECT_DOUBLE_EQ(tree.mean_abs_error(c.l, c.r, s.median), c.meanAbsError);
  }
}

TEST(WaveletTreeMAE, SingleDistinctValueIsOneLeaf) {
  const WaveletTreeMAE tree = makeTree({5, 5, 5});
  EXPECT_EQ(tree.getSigma(), 1);
  ASSERT_NE(tree.getAgg(), nullptr);
  EXPECT_EQ(tree.getAgg()->maxRank, 0);
  EXPECT_TRUE(tree.getAgg()->root->isLeaf());
  EXPECT_EQ(tree.getAgg()->root->left, nullptr);
}

// Values {3, 1, 2, 3} have ranks {2, 0, 1, 2}; weights {1, 2, 3, 4}.
TEST(WaveletTreeMAE, RankSumsCountsAndQuantiles) {
  const WaveletTreeMAE tree = makeTree({3, 1, 2, 3}, {1, 2, 3, 4});
  const WNode& root = *tree.getAgg()->root;

  EXPECT_EQ(tree.sumW(1, 2), 5.0);
  EXPECT_EQ(tree.sum_all(1, 2), 8.0);
  EXPECT_EQ(tree.sumWLE(0, 3, 1), 5.0);
  EXPECT_EQ(tree.sumWyLE(0, 3, 1), 8.0);
  EXPECT_EQ(root.countLE(0, 3, 1), 2);
  EXPECT_EQ(tree.sumWLE(0, 3, 0), 2.0);
  EXPECT_EQ(tree.sumWLE(0, 3, 7), 10.0);
  EXPECT_EQ(tree.sumWyLE(0, 3, 7), 23.0);
  EXPECT_EQ(root.countLE(0, 3, 7), 4);
  EXPECT_EQ(tree.sumWLE(0, 3, -1), 0.0);
  EXPECT_EQ(tree.sumWLE(2, 3, 1), 3.0);
  EXPECT_EQ(tree.sumWyLE(2, 3, 1), 6.0);
  EXPECT_EQ(root.countLE(2, 3, 1), 1);

  // Cumulative weight by rank is 2, 5, 10: the target must be exceeded strictly.
  EXPECT_EQ(tree.weightedMedianRank(0, 3, 4.99), 1);
  EXPECT_EQ(tree.weightedMedianRank(0, 3, 5.0), 2);
  // Past the total the walk still ends on the last rank present...
  EXPECT_EQ(tree.weightedMedianRank(0, 3, 10.0), 2);
  // ...unless it is sent into a side the range has no element in.
  EXPECT_EQ(tree.weightedMedianRank(1, 1, 2.0), -1);

  const QuantileResult smallest = tree.quantile(0, 3, 0);
  EXPECT_EQ(smallest.value, 1.0);
  EXPECT_EQ(smallest.sumWyAtOrBelow, 2.0);
  EXPECT_EQ(smallest.k, 0);
  EXPECT_EQ(smallest.count, 4);
  const QuantileResult largest = tree.quantile(0, 3, 3);
  EXPECT_EQ(largest.value, 3.0);
  EXPECT_EQ(largest.sumWyAtOrBelow, 23.0);
  EXPECT_EQ(tree.quantile(0, 3, 4).count, 0);
  EXPECT_EQ(tree.quantile(0, 3, -1).count, 0);

  // Deviations from 2: 1*1 + 2*1 + 3*0 + 4*1 over weight 10.
  EXPECT_DOUBLE_EQ(tree.mae_from_quantile(0, 3, 1), 0.7);
  EXPECT_DOUBLE_EQ(tree.mean_abs_error(0, 3, 2.5), 0.7);
  EXPECT_DOUBLE_EQ(tree.mean_abs_error(0, 3, 0.0), 2.3);
}

TEST(WaveletTreeMAE, RankLookups) {
  const WaveletTreeMAE tree = makeTree({3, 1, 2});
  EXPECT_EQ(tree.last_rank_le(2.0), 1);
  EXPECT_EQ(tree.last_rank_strict_lt(2.0), 0);
  EXPECT_EQ(tree.last_rank_strict_lt(1.0), -1);
  EXPECT_EQ(tree.last_rank_le(0.5), -1);
  EXPECT_EQ(tree.last_rank_le(3.5), 2);
  EXPECT_EQ(tree.get_compressed_rank(2.0f), 1);
  EXPECT_EQ(tree.get_compressed_rank(2.5f), 2);

  const WaveletTreeMAE empty = makeTree({});
  EXPECT_EQ(empty.last_rank_le(2.0), -1);
  EXPECT_EQ(empty.last_rank_strict_lt(2.0), -1);
}

TEST(WaveletTreeMAE, InvalidRangesAndEmptyStructureAnswerNeutrally) {
  const WaveletTreeMAE tree = makeTree({3, 1, 2});
  const WaveletTreeMAE empty = makeTree({});
  EXPECT_EQ(empty.getAgg(), nullptr);
  const std::vector<std::pair<const WaveletTreeMAE*, std::pair<int, int>>> queries = {
      {&tree, {2, 1}}, {&tree, {0, 3}}, {&tree, {-1, 1}}, {&empty, {0, 0}}};
  for (const auto& [t, range] : queries) {
    const auto [l, r] = range;
    SCOPED_TRACE(std::to_string(l) + ".." + std::to_string(r));
    EXPECT_FALSE(t->range_ok(l, r));
    EXPECT_EQ(t->sumW(l, r), 0.0);
    EXPECT_EQ(t->sum_all(l, r), 0.0);
    EXPECT_EQ(t->sumWLE(l, r, 1), 0.0);
    EXPECT_EQ(t->sumWyLE(l, r, 1), 0.0);
    EXPECT_EQ(t->weightedMedianRank(l, r, 0.5), -1);
    EXPECT_EQ(t->mean_abs_error(l, r, 2.0), 0.0);
    EXPECT_EQ(t->quantile(l, r, 0).count, 0);
    EXPECT_EQ(t->mae_from_quantile(l, r, 0), 0.0);
    expectAllZero(t->quantileStatsForMedian(l, r));
  }
}

TEST(WaveletTreeMAE, NonPositiveWeightGivesAllZeroStats) {
  expectAllZero(makeTree({1, 2, 3}, {0, 0, 0}).quantileStatsForMedian(0, 2));
  expectAllZero(makeTree({1, 2, 3}, {1, -3, 1}).quantileStatsForMedian(0, 2));
  EXPECT_EQ(makeTree({1, 2, 3}, {0, 0, 0}).mean_abs_error(0, 2, 2.0), 0.0);
}

// NaN breaks the ordering a sort relies on; the finite values must still get
// their ranks. (Sums of w*y carry a NaN forward, so only the median is checked.)
TEST(WaveletTreeMAE, NanValuesDoNotDisturbTheRanksOfOthers) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const WaveletTreeMAE tree = makeTree({nan, 3, 1, 2, nan});
  EXPECT_EQ(tree.get_compressed_rank(1.0f), 0);
  EXPECT_EQ(tree.get_compressed_rank(2.0f), 1);
  EXPECT_EQ(tree.get_compressed_rank(3.0f), 2);
  EXPECT_EQ(tree.quantileStatsForMedian(1, 3).median, 2.0);
}

TEST(WaveletTreeMAE, RefusesBadLengths) {
  try {
    WaveletTreeMAE(arma::Row<float>{1, 2, 3}, arma::Row<float>{1, 1});
    FAIL() << "length mismatch accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "WaveletTreeMAE: weights length must match arr length");
  }
  const size_t intMax = static_cast<size_t>(std::numeric_limits<int>::max());
  EXPECT_NO_THROW(WaveletTreeMAE::checkSize(intMax));
  try {
    WaveletTreeMAE::checkSize(intMax + 1);
    FAIL() << "2^31 elements accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "WaveletTreeMAE: at most 2147483647 elements are supported");
  }
}

// Small integers make exact halves, and so midpoints, common. Mixed magnitudes
// make double sums round, so a change of summation order shows in the last bit,
// while halves within 1e-12 still occur.
enum class WeightKind { smallIntegers, realRange, mixedMagnitudes, signedReal };

std::vector<float> randomWeights(WeightKind kind, int n, std::mt19937& rng) {
  const std::vector<float> magnitudes = {0.0f, 1e-9f, 3e-9f, 0.5f, 1.1f, 3.3f};
  std::uniform_int_distribution<int> smallInteger(0, 3);
  std::uniform_int_distribution<int> pickMagnitude(0, static_cast<int>(magnitudes.size()) - 1);
  std::uniform_real_distribution<float> real(0.0f, 2.0f);
  std::uniform_real_distribution<float> signedReal(-0.2f, 3.0f);
  std::vector<float> weights(n);
  for (float& w : weights) {
    switch (kind) {
      case WeightKind::smallIntegers:
        w = static_cast<float>(smallInteger(rng));
        break;
      case WeightKind::realRange:
        w = real(rng);
        break;
      case WeightKind::mixedMagnitudes:
        w = magnitudes[pickMagnitude(rng)];
        break;
      case WeightKind::signedReal:
        w = signedReal(rng);
        break;
    }
  }
  return weights;
}

// Weighted median by the same rule, from the range sorted by value: the first
// distinct value whose cumulative weight exceeds half, or the midpoint with the
// next lower value present when the weight below it is half.
std::pair<double, double> bruteMedianAndError(const std::vector<float>& values,
                                              const std::vector<float>& weights, int l, int r) {
  std::map<float, double> weightByValue;
  double total = 0.0;
  for (int i = l; i <= r; ++i) {
    weightByValue[values[i]] += weights[i];
    total += weights[i];
  }
  const double half = total * 0.5;
  double before = 0.0;
  double median = weightByValue.rbegin()->first;
  for (auto it = weightByValue.begin(); it != weightByValue.end(); ++it) {
    if (before + it->second > half) {
      median = it->first;
      if (it != weightByValue.begin() && std::fabs(before - half) <= 1e-12) {
        median = (static_cast<double>(it->first) + static_cast<double>(std::prev(it)->first)) * 0.5;
      }
      break;
    }
    before += it->second;
  }
  double deviation = 0.0;
  for (int i = l; i <= r; ++i)
    deviation += weights[i] * std::fabs(values[i] - median);
  return {median, deviation / total};
}

TEST(WaveletTreeMAE, MedianMatchesBruteForceOnRandomRanges) {
  std::mt19937 rng(20240611);
  const std::vector<float> pool = {-3.5f, -1.0f, 0.0f, 0.25f, 2.0f, 7.0f, 100.0f, 1e-3f};
  // Not mixed magnitudes: there prefix differences of small weights lose the
  // digits that decide the median, so another summation order legitimately differs.
  for (const WeightKind kind : {WeightKind::smallIntegers, WeightKind::realRange}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const int n = 300;
    std::vector<float> values(n);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(pool.size()) - 1);
    std::uniform_real_distribution<float> anyValue(-50.0f, 50.0f);
    for (int i = 0; i < n; ++i)
      values[i] = i % 5 == 0 ? anyValue(rng) : pool[pick(rng)];
    const std::vector<float> weights = randomWeights(kind, n, rng);
    const WaveletTreeMAE tree = makeTree(values, weights);
    std::uniform_int_distribution<int> position(0, n - 1);
    for (int q = 0; q < 2000; ++q) {
      int l = position(rng);
      int r = q % 3 == 0 ? std::min(n - 1, l + q % 7) : position(rng);
      if (l > r) std::swap(l, r);
      double total = 0.0;
      for (int i = l; i <= r; ++i)
        total += weights[i];
      const MedianQuantileStats s = tree.quantileStatsForMedian(l, r);
      if (total <= 0.0) {
        expectAllZero(s);
        continue;
      }
      const auto [median, error] = bruteMedianAndError(values, weights, l, r);
      ASSERT_NEAR(s.median, median, 1e-9 * std::max(1.0, std::fabs(median))) << l << ".." << r;
      ASSERT_NEAR(s.meanAbsError, error, 1e-9 * std::max(1.0, error)) << l << ".." << r;
    }
  }
}

// The sums and the median stats composed literally from the recursive
// definition; the tree's descents must agree to the last bit.
double recursiveSum(const WNode& node, int l, int r, int k, bool weightTimesValue) {
  if (l > r || k < node.lo) return 0.0;
  const std::vector<double>& prefix = weightTimesValue ? node.prefixWy : node.prefixW;
  if (k >= node.hi) return prefix[r + 1] - prefix[l];
  const int leftL = node.leftPrefixCount[l];
  const int leftR1 = node.leftPrefixCount[r + 1];
  return recursiveSum(*node.left, leftL, leftR1 - 1, k, weightTimesValue) +
         recursiveSum(*node.right, l - leftL, r - leftR1, k, weightTimesValue);
}

MedianQuantileStats recursiveMedianStats(const WaveletTreeMAE& tree, int l, int r) {
  const WNode& root = *tree.getAgg()->root;
  const std::vector<float>& unique = tree.getUniqueValues();
  auto sumW = [&](int k) { return k < 0 ? 0.0 : recursiveSum(root, l, r, k, false); };
  auto sumWy = [&](int k) { return k < 0 ? 0.0 : recursiveSum(root, l, r, k, true); };
  MedianQuantileStats s;
  const double total = tree.sumW(l, r);
  if (total <= 0.0) return s;
  const double half = total * 0.5;
  const int k = tree.weightedMedianRank(l, r, half);
  if (k < 0) return s;
  s.median = unique[k];
  if (k > 0) {
    const double below = sumW(k - 1);
    const int c = root.countLE(l, r, k - 1);
    s.lastBelowIndex = c > 0 ? c - 1 : 0;
    if (std::fabs(below - half) <= 1e-12 && c > 0) {
      s.median = (unique[k] + tree.quantile(l, r, c - 1).value) * 0.5;
    }
  }
  const double m = s.median;
  const int a = tree.last_rank_strict_lt(m);
  const int b = tree.last_rank_le(m);
  const double weightAbove = b >= 0 ? total - sumW(b) : total;
  s.sumWyBelow = sumWy(a);
  s.sumWy = tree.sum_all(l, r);
  s.count = r - l + 1;
  s.meanAbsError = ((s.sumWy - sumWy(b)) + (sumW(a) * m - sumWy(a)) - m * weightAbove) / total;
  return s;
}

TEST(WaveletTreeMAE, SumsAreBitIdenticalToTheRecursion) {
  std::mt19937 rng(7);
  for (const WeightKind kind : {WeightKind::smallIntegers, WeightKind::realRange,
                                WeightKind::mixedMagnitudes, WeightKind::signedReal}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const int n = 400;
    std::vector<float> values(n);
    std::uniform_int_distribution<int> level(0, 40);
    for (int i = 0; i < n; ++i)
      values[i] = static_cast<float>(level(rng)) * 0.37f - 5.0f;
    const std::vector<float> weights = randomWeights(kind, n, rng);
    const WaveletTreeMAE tree = makeTree(values, weights);
    const WNode& root = *tree.getAgg()->root;
    std::uniform_int_distribution<int> position(0, n - 1);
    std::uniform_int_distribution<int> rank(-1, tree.getSigma());
    for (int q = 0; q < 3000; ++q) {
      int l = position(rng);
      // Short ranges split their weight in exact halves often.
      int r = q % 2 == 0 ? std::min(n - 1, l + q % 6) : position(rng);
      if (l > r) std::swap(l, r);
      const int k = rank(rng);
      ASSERT_EQ(tree.sumWLE(l, r, k), k < 0 ? 0.0 : recursiveSum(root, l, r, k, false));
      ASSERT_EQ(tree.sumWyLE(l, r, k), k < 0 ? 0.0 : recursiveSum(root, l, r, k, true));

      const MedianQuantileStats fast = tree.quantileStatsForMedian(l, r);
      const MedianQuantileStats reference = recursiveMedianStats(tree, l, r);
      ASSERT_EQ(fast.median, reference.median) << l << ".." << r;
      ASSERT_EQ(fast.meanAbsError, reference.meanAbsError) << l << ".." << r;
      ASSERT_EQ(fast.sumWyBelow, reference.sumWyBelow) << l << ".." << r;
      ASSERT_EQ(fast.sumWy, reference.sumWy);
      ASSERT_EQ(fast.lastBelowIndex, reference.lastBelowIndex);
      ASSERT_EQ(fast.count, reference.count);
    }
  }
}

}  // namespace
