#include <gtest/gtest.h>

#include <algorithm>
#include <armadillo>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "wavelet/median_sweep.hpp"
#include "wavelet/wavelet_range_agg.hpp"
#include "wavelet/wavelet_tree_mae.hpp"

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
  }
}

TEST(WaveletTreeMAE, SingleDistinctValueIsOneLeaf) {
  const WaveletTreeMAE tree = makeTree({5, 5, 5});
  EXPECT_EQ(tree.getSigma(), 1);
  const MedianQuantileStats s = tree.quantileStatsForMedian(0, 2);
  EXPECT_EQ(s.median, 5.0);
  EXPECT_EQ(s.meanAbsError, 0.0);
  EXPECT_EQ(tree.sumsLE(0, 2, 0).wy, 15.0);
}

// The routing prefixes of a built node at every position p, its band starting at rank lo.
void expectPrefixes(const WaveletRangeAgg& tree, int depth, int lo, const std::vector<int>& counts,
                    const std::vector<double>& weights,
                    const std::vector<double>& weightedValues) {
  for (int p = 0; p < static_cast<int>(counts.size()); ++p) {
    SCOPED_TRACE(std::to_string(depth) + "/" + std::to_string(lo) + " at " + std::to_string(p));
    // Prefixes are packed: their fields are read by value, never bound to a reference.
    const RoutingPrefix prefix = tree.prefixAt(depth, tree.nodeStart(lo), p);
    const int count = prefix.leftPrefixCount;
    const double weight = prefix.leftPrefixW;
    const double weighted = prefix.leftPrefixWy;
    EXPECT_EQ(count, counts[p]);
    EXPECT_EQ(weight, weights[p]);
    EXPECT_EQ(weighted, weightedValues[p]);
  }
}

// Values {3, 1, 2, 3, 0} with ranks {3, 1, 2, 3, 0}; weights {1, 2, 3, 4, 5}. The root's band
// 0..3 splits at 1: positions 1 and 4 go left. Levels keep ranks beside the values, or the
// values alone where they are their ranks' values.
TEST(WaveletRangeAgg, RoutingPrefixesOfEachNode) {
  const std::vector<int> ranks = {3, 1, 2, 3, 0};
  const std::vector<float> weights = {1, 2, 3, 4, 5};
  const std::vector<float> values = {3, 1, 2, 3, 0};
  const std::vector<float> rankValues = {0, 1, 2, 3};
  std::vector<double> prefixW = {0};
  std::vector<double> prefixWy = {0};
  for (size_t i = 0; i < ranks.size(); ++i) {
    prefixW.push_back(prefixW.back() + weights[i]);
    prefixWy.push_back(prefixWy.back() + static_cast<double>(weights[i]) * values[i]);
  }
  for (const float* valuesOfRanks : {static_cast<const float*>(nullptr), rankValues.data()}) {
    SCOPED_TRACE(valuesOfRanks == nullptr ? "ranks kept" : "values alone");
    const WaveletRangeAgg tree(ranks.data(), weights.data(), values.data(), ranks.size(), 3,
                               prefixW.data(), prefixWy.data(), {}, valuesOfRanks);
    expectPrefixes(tree, 0, 0, {0, 0, 1, 1, 1, 2}, {0, 0, 2, 2, 2, 7}, {0, 0, 2, 2, 2, 2});
    // Left child: values 1, 0 (ranks 1, 0), band 0..1 splitting at 0. Its elements came down
    // from the root, built first; a descent builds it before reading it.
    EXPECT_EQ(tree.nodeStart(2) - tree.nodeStart(0), 2);
    tree.require(1, 0, 1);
    expectPrefixes(tree, 1, 0, {0, 0, 1}, {0, 0, 5}, {0, 0, 0});
    // Right child: values 3, 2, 3 (ranks 3, 2, 3), band 2..3 splitting at 2.
    EXPECT_EQ(tree.nodeStart(4) - tree.nodeStart(2), 3);
    tree.require(1, 2, 3);
    expectPrefixes(tree, 1, 2, {0, 0, 1, 1}, {0, 0, 3, 3}, {0, 0, 6, 6});
  }
}

// Values {3, 1, 2, 3} have ranks {2, 0, 1, 2}; weights {1, 2, 3, 4}.
TEST(WaveletTreeMAE, RankSums) {
  const WaveletTreeMAE tree = makeTree({3, 1, 2, 3}, {1, 2, 3, 4});
  EXPECT_EQ(tree.sumW(1, 2), 5.0);
  EXPECT_EQ(tree.sum_all(1, 2), 8.0);
  EXPECT_EQ(tree.sumsLE(0, 3, 1).w, 5.0);
  EXPECT_EQ(tree.sumsLE(0, 3, 1).wy, 8.0);
  EXPECT_EQ(tree.sumsLE(0, 3, 0).w, 2.0);
  EXPECT_EQ(tree.sumsLE(0, 3, 7).w, 10.0);
  EXPECT_EQ(tree.sumsLE(0, 3, 7).wy, 23.0);
  EXPECT_EQ(tree.sumsLE(0, 3, -1).w, 0.0);
  EXPECT_EQ(tree.sumsLE(2, 3, 1).w, 3.0);
  EXPECT_EQ(tree.sumsLE(2, 3, 1).wy, 6.0);
  // Cumulative weight by rank is 2, 5, 10: 5 is exactly half, so the median is the midpoint
  // of the values of ranks 1 and 2; deviations from 2.5: 1*0.5 + 2*1.5 + 3*0.5 + 4*0.5.
  const MedianQuantileStats s = tree.quantileStatsForMedian(0, 3);
  EXPECT_EQ(s.median, 2.5);
  EXPECT_DOUBLE_EQ(s.meanAbsError, 0.7);
}

TEST(WaveletTreeMAE, RankLookups) {
  const WaveletTreeMAE tree = makeTree({3, 1, 2});
  EXPECT_EQ(tree.last_rank_le(2.0), 1);
  EXPECT_EQ(tree.last_rank_strict_lt(2.0), 0);
  EXPECT_EQ(tree.last_rank_strict_lt(1.0), -1);
  EXPECT_EQ(tree.last_rank_le(0.5), -1);
  EXPECT_EQ(tree.last_rank_le(3.5), 2);

  const WaveletTreeMAE empty = makeTree({});
  EXPECT_EQ(empty.last_rank_le(2.0), -1);
  EXPECT_EQ(empty.last_rank_strict_lt(2.0), -1);
}

TEST(WaveletTreeMAE, InvalidRangesAndEmptyStructureAnswerNeutrally) {
  const WaveletTreeMAE tree = makeTree({3, 1, 2});
  const WaveletTreeMAE empty = makeTree({});
  const std::vector<std::pair<const WaveletTreeMAE*, std::pair<int, int>>> queries = {
      {&tree, {2, 1}}, {&tree, {0, 3}}, {&tree, {-1, 1}}, {&empty, {0, 0}}};
  for (const auto& [t, range] : queries) {
    const auto [l, r] = range;
    SCOPED_TRACE(std::to_string(l) + ".." + std::to_string(r));
    EXPECT_FALSE(t->range_ok(l, r));
    EXPECT_EQ(t->sumW(l, r), 0.0);
    EXPECT_EQ(t->sum_all(l, r), 0.0);
    EXPECT_EQ(t->sumsLE(l, r, 1).w, 0.0);
    EXPECT_EQ(t->sumsLE(l, r, 1).wy, 0.0);
    expectAllZero(t->quantileStatsForMedian(l, r));
  }
}

TEST(WaveletTreeMAE, NonPositiveWeightGivesAllZeroStats) {
  expectAllZero(makeTree({1, 2, 3}, {0, 0, 0}).quantileStatsForMedian(0, 2));
  expectAllZero(makeTree({1, 2, 3}, {1, -3, 1}).quantileStatsForMedian(0, 2));
}

// NaN breaks the ordering a sort relies on; the finite values must still get
// their ranks. (Sums of w*y carry a NaN forward, so only the median is checked.)
TEST(WaveletTreeMAE, NanValuesDoNotDisturbTheRanksOfOthers) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const WaveletTreeMAE tree = makeTree({nan, 3, 1, 2, nan});
  EXPECT_EQ(tree.getRanks()[1], 2);
  EXPECT_EQ(tree.getRanks()[2], 0);
  EXPECT_EQ(tree.getRanks()[3], 1);
  EXPECT_EQ(tree.quantileStatsForMedian(1, 3).median, 2.0);
}

// The distinct values come from the sort that ranks the values, unless a NaN or both signed
// zeros are present: then from a comparison sort, whose choice among equal floats is kept.
TEST(WaveletTreeMAE, DistinctValuesAndRanks) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<float> values;
    std::vector<float> distinct;  // bit for bit, but any NaN for a NaN and any zero for 0.0f
    std::vector<int> ranks;
  };
  const std::vector<Case> cases = {
      {"ties", {2, -1, 2, 0.5f, -1}, {-1, 0.5f, 2}, {2, 0, 2, 1, 0}},
      // Alone, a negative zero keeps its sign: it is what a leaf of such targets predicts.
      {"negative zero alone", {-0.0f, 1, -0.0f}, {-0.0f, 1}, {0, 1, 0}},
      {"both zeros", {0.0f, 3, -0.0f}, {0.0f, 3}, {0, 1, 0}},
      {"one NaN per NaN", {nan, 3, 1, nan}, {1, 3, nan, nan}, {0, 1, 0, 0}},
      {"single value", {5, 5}, {5}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WaveletTreeMAE tree = makeTree(c.values);
    const std::vector<float>& distinct = tree.getUniqueValues();
    ASSERT_EQ(distinct.size(), c.distinct.size());
    for (size_t k = 0; k < distinct.size(); ++k) {
      const float expected = c.distinct[k];
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(distinct[k]));
      } else if (expected == 0.0f && !std::signbit(expected)) {
        EXPECT_EQ(distinct[k], 0.0f);
      } else {
        EXPECT_EQ(std::signbit(distinct[k]), std::signbit(expected));
        EXPECT_EQ(distinct[k], expected);
      }
    }
    EXPECT_EQ(tree.getRanks(), c.ranks);
  }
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
// Weights of one take their own path: their prefix sums are counts.
enum class WeightKind { ones, smallIntegers, realRange, mixedMagnitudes, signedReal };

std::vector<float> randomWeights(WeightKind kind, int n, std::mt19937& rng) {
  const std::vector<float> magnitudes = {0.0f, 1e-9f, 3e-9f, 0.5f, 1.1f, 3.3f};
  std::uniform_int_distribution<int> smallInteger(0, 3);
  std::uniform_int_distribution<int> pickMagnitude(0, static_cast<int>(magnitudes.size()) - 1);
  std::uniform_real_distribution<float> real(0.0f, 2.0f);
  std::uniform_real_distribution<float> signedReal(-0.2f, 3.0f);
  std::vector<float> weights(n);
  for (float& w : weights) {
    switch (kind) {
      case WeightKind::ones:
        w = 1.0f;
        break;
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

// The tree as first defined: every node owns its prefix sums and its children,
// and every query is the plain recursion or walk over them. The flat layout and
// its shared descents must agree with it to the last bit, NaN payloads included.
struct ReferenceNode {
  int lo;
  int hi;
  std::vector<int> leftPrefixCount;
  std::vector<double> leftPrefixW;
  std::vector<double> prefixW;
  std::vector<double> prefixWy;
  std::unique_ptr<ReferenceNode> left;
  std::unique_ptr<ReferenceNode> right;

  ReferenceNode(const std::vector<int>& ranks, const std::vector<double>& w,
                const std::vector<double>& wy, int lo, int hi)
      : lo(lo), hi(hi) {
    if (ranks.empty() || hi < lo) return;
    prefixW = {0.0};
    prefixWy = {0.0};
    for (size_t i = 0; i < ranks.size(); ++i) {
      prefixW.push_back(prefixW.back() + w[i]);
      prefixWy.push_back(prefixWy.back() + wy[i]);
    }
    if (lo == hi) return;
    const int mid = (hi - lo) / 2 + lo;
    leftPrefixCount = {0};
    leftPrefixW = {0.0};
    std::vector<int> ranksOf[2];
    std::vector<double> wOf[2];
    std::vector<double> wyOf[2];
    for (size_t i = 0; i < ranks.size(); ++i) {
      const bool toLeft = ranks[i] <= mid;
      leftPrefixCount.push_back(leftPrefixCount.back() + (toLeft ? 1 : 0));
      leftPrefixW.push_back(leftPrefixW.back() + (toLeft ? w[i] : 0.0));
      ranksOf[toLeft].push_back(ranks[i]);
      wOf[toLeft].push_back(w[i]);
      wyOf[toLeft].push_back(wy[i]);
    }
    left = std::make_unique<ReferenceNode>(ranksOf[1], wOf[1], wyOf[1], lo, mid);
    right = std::make_unique<ReferenceNode>(ranksOf[0], wOf[0], wyOf[0], mid + 1, hi);
  }

  double sumLE(int l, int r, int k, bool weightTimesValue) const {
    if (l > r || k < lo) return 0.0;
    const std::vector<double>& prefix = weightTimesValue ? prefixWy : prefixW;
    if (k >= hi) return prefix[r + 1] - prefix[l];
    const int leftL = leftPrefixCount[l];
    const int leftR1 = leftPrefixCount[r + 1];
    return left->sumLE(leftL, leftR1 - 1, k, weightTimesValue) +
           right->sumLE(l - leftL, r - leftR1, k, weightTimesValue);
  }

  int countLE(int l, int r, int k) const {
    if (l > r || k < lo) return 0;
    if (k >= hi) return r - l + 1;
    const int leftL = leftPrefixCount[l];
    const int leftR1 = leftPrefixCount[r + 1];
    return left->countLE(leftL, leftR1 - 1, k) + right->countLE(l - leftL, r - leftR1, k);
  }

  int weightedMedianRank(int l, int r, double target) const {
    const ReferenceNode* node = this;
    while (node != nullptr && l <= r) {
      if (node->lo == node->hi) return node->lo;
      const int leftL = node->leftPrefixCount[l];
      const int leftR1 = node->leftPrefixCount[r + 1];
      const double leftWeight = node->leftPrefixW[r + 1] - node->leftPrefixW[l];
      if (leftWeight > target) {
        node = node->left.get();
        l = leftL;
        r = leftR1 - 1;
      } else {
        target -= leftWeight;
        node = node->right.get();
        l -= leftL;
        r -= leftR1;
      }
    }
    return -1;
  }

  // Rank of the j-th smallest (1-based) element of l..r.
  int rankOfKthSmallest(int l, int r, int j) const {
    if (lo == hi) return lo;
    const int leftL = leftPrefixCount[l];
    const int leftR1 = leftPrefixCount[r + 1];
    if (leftR1 - leftL >= j) return left->rankOfKthSmallest(leftL, leftR1 - 1, j);
    return right->rankOfKthSmallest(l - leftL, r - leftR1, j - (leftR1 - leftL));
  }
};

struct ReferenceTree {
  const WaveletTreeMAE& tree;
  std::unique_ptr<ReferenceNode> root;

  ReferenceTree(const WaveletTreeMAE& tree, const std::vector<float>& values,
                const std::vector<float>& weights)
      : tree(tree) {
    std::vector<int> ranks;
    std::vector<double> w;
    std::vector<double> wy;
    for (size_t i = 0; i < values.size(); ++i) {
      // Distinct values below it, as a lower-bound search counts them (NaN: none).
      const std::vector<float>& distinct = tree.getUniqueValues();
      const int below = static_cast<int>(
          std::partition_point(distinct.begin(), distinct.end(),
                               [&](float v) { return v < values[i]; }) -
          distinct.begin());
      ranks.push_back(std::min(below, tree.getSigma() - 1));
      w.push_back(weights[i]);
      wy.push_back(static_cast<double>(weights[i]) * static_cast<double>(values[i]));
    }
    root = std::make_unique<ReferenceNode>(ranks, w, wy, 0,
                                           *std::max_element(ranks.begin(), ranks.end()));
  }

  double sumW(int l, int r, int k) const { return k < 0 ? 0.0 : root->sumLE(l, r, k, false); }
  double sumWy(int l, int r, int k) const { return k < 0 ? 0.0 : root->sumLE(l, r, k, true); }

  double meanAbsError(int l, int r, double m, double total) const {
    const int a = tree.last_rank_strict_lt(m);
    const int b = tree.last_rank_le(m);
    const double weightAbove = b >= 0 ? total - sumW(l, r, b) : total;
    return ((tree.sum_all(l, r) - sumWy(l, r, b)) + (sumW(l, r, a) * m - sumWy(l, r, a)) -
            m * weightAbove) /
           total;
  }

  MedianQuantileStats medianStats(int l, int r) const {
    const std::vector<float>& unique = tree.getUniqueValues();
    MedianQuantileStats s;
    const double total = root->prefixW[r + 1] - root->prefixW[l];
    if (total <= 0.0) return s;
    const double half = total * 0.5;
    const int k = root->weightedMedianRank(l, r, half);
    if (k < 0) return s;
    s.median = unique[k];
    if (k > 0) {
      const double below = sumW(l, r, k - 1);
      const int c = root->countLE(l, r, k - 1);
      s.lastBelowIndex = c > 0 ? c - 1 : 0;
      if (std::fabs(below - half) <= 1e-12 && c > 0) {
        s.median =
            (unique[k] + static_cast<double>(unique[root->rankOfKthSmallest(l, r, c)])) * 0.5;
      }
    }
    s.sumWyBelow = sumWy(l, r, tree.last_rank_strict_lt(s.median));
    s.sumWy = tree.sum_all(l, r);
    s.count = r - l + 1;
    s.meanAbsError = meanAbsError(l, r, s.median, total);
    return s;
  }
};

// Which NaN an addition of two NaNs yields (sign, payload) depends on operand order the
// optimiser may choose, so every NaN compares as one value; all other bits must match.
uint64_t bitsOf(double x) {
  if (std::isnan(x)) return 0x7ff8000000000000ull;
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// Levels keep values alone where the values tell the ranks apart (few levels, all distinct,
// -0.0 without 0.0) and ranks beside them otherwise (a NaN, both zeros).
enum class ValueKind { fewLevels, allDistinct, someNan, negativeZero, bothZeros, heavyTail };

std::vector<float> randomValues(ValueKind kind, int n, std::mt19937& rng) {
  std::uniform_int_distribution<int> level(0, 40);
  std::vector<float> values(n);
  for (int i = 0; i < n; ++i) {
    switch (kind) {
      case ValueKind::fewLevels:
        values[i] = static_cast<float>(level(rng)) * 0.37f - 5.0f;
        break;
      case ValueKind::allDistinct:
        values[i] = static_cast<float>(i) * 0.25f - 30.0f;
        break;
      case ValueKind::someNan:
        values[i] =
            i % 17 == 3 ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(level(rng));
        break;
      case ValueKind::heavyTail:
        // Lognormal with a wide spread: a few values dwarf the sums of all others.
        values[i] = std::exp(3.0f * std::normal_distribution<float>(0.0f, 1.0f)(rng));
        break;
      case ValueKind::negativeZero:
      case ValueKind::bothZeros:
        values[i] = static_cast<float>(level(rng) - 20) * 0.5f;
        if (values[i] == 0.0f) values[i] = kind == ValueKind::bothZeros && i % 2 ? 0.0f : -0.0f;
        break;
    }
  }
  if (kind == ValueKind::allDistinct) std::shuffle(values.begin(), values.end(), rng);
  return values;
}

TEST(WaveletTreeMAE, QueriesAreBitIdenticalToTheRecursiveTree) {
  std::mt19937 rng(7);
  for (const ValueKind valueKind :
       {ValueKind::fewLevels, ValueKind::allDistinct, ValueKind::someNan, ValueKind::negativeZero,
        ValueKind::bothZeros}) {
    for (const WeightKind weightKind :
         {WeightKind::ones, WeightKind::smallIntegers, WeightKind::realRange,
          WeightKind::mixedMagnitudes, WeightKind::signedReal}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(valueKind)) + "/" +
                   std::to_string(static_cast<int>(weightKind)));
      const int n = 400;
      const std::vector<float> values = randomValues(valueKind, n, rng);
      std::vector<float> weights = randomWeights(weightKind, n, rng);
      // An infinite weight makes prefix differences NaN: empty parts must still sum to 0.
      if (weightKind == WeightKind::signedReal)
        weights[n / 2] = std::numeric_limits<float>::infinity();
      const WaveletTreeMAE tree = makeTree(values, weights);
      const ReferenceTree reference(tree, values, weights);
      std::uniform_int_distribution<int> position(0, n - 1);
      std::uniform_int_distribution<int> rank(-1, tree.getSigma());
      for (int q = 0; q < 2000; ++q) {
        int l = position(rng);
        // Short ranges split their weight in exact halves often.
        int r = q % 2 == 0 ? std::min(n - 1, l + q % 6) : position(rng);
        if (l > r) std::swap(l, r);
        const int k = rank(rng);
        const RankSums sums = tree.sumsLE(l, r, k);
        ASSERT_EQ(bitsOf(sums.w), bitsOf(reference.sumW(l, r, k))) << l << ".." << r;
        ASSERT_EQ(bitsOf(sums.wy), bitsOf(reference.sumWy(l, r, k)));

        const MedianQuantileStats fast = tree.quantileStatsForMedian(l, r);
        const MedianQuantileStats slow = reference.medianStats(l, r);
        ASSERT_EQ(bitsOf(fast.median), bitsOf(slow.median)) << l << ".." << r;
        ASSERT_EQ(bitsOf(fast.meanAbsError), bitsOf(slow.meanAbsError)) << l << ".." << r;
        ASSERT_EQ(bitsOf(fast.sumWyBelow), bitsOf(slow.sumWyBelow)) << l << ".." << r;
        ASSERT_EQ(bitsOf(fast.sumWy), bitsOf(slow.sumWy));
        ASSERT_EQ(fast.lastBelowIndex, slow.lastBelowIndex);
        ASSERT_EQ(fast.count, slow.count);
      }
    }
  }
}

// The sweeps must answer as the queries do, bit for bit, every field: both sides of a boundary
// moving across a range, one position at a time or several between answers, on every kind of
// value and weight the queries are held to (NaN values and infinite weights included: the sweep
// hands what it cannot replay to the tree), with the paths the sweeps keep crossing and leaving
// the medians' as ties, exact halves and heavy tails move them.
TEST(MedianSweep, AnswersEqualTheQueries) {
  std::mt19937 rng(29);
  for (const ValueKind valueKind :
       {ValueKind::fewLevels, ValueKind::allDistinct, ValueKind::someNan, ValueKind::bothZeros,
        ValueKind::heavyTail}) {
    for (const WeightKind weightKind :
         {WeightKind::ones, WeightKind::smallIntegers, WeightKind::realRange,
          WeightKind::mixedMagnitudes, WeightKind::signedReal}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(valueKind)) + "/" +
                   std::to_string(static_cast<int>(weightKind)));
      const int n = 600;
      const std::vector<float> values = randomValues(valueKind, n, rng);
      std::vector<float> weights = randomWeights(weightKind, n, rng);
      if (weightKind == WeightKind::signedReal)
        weights[n / 3] = std::numeric_limits<float>::infinity();
      const WaveletTreeMAE tree = makeTree(values, weights);
      std::uniform_int_distribution<int> position(0, n - 1);
      for (int trial = 0; trial < 12; ++trial) {
        int start = position(rng);
        int end = position(rng);
        if (start > end) std::swap(start, end);
        const int first = std::uniform_int_distribution<int>(start, end)(rng);
        MedianSweep left(tree, weights.data(), values.data(), MedianSweep::Side::kLeft, start,
                         first);
        MedianSweep right(tree, weights.data(), values.data(), MedianSweep::Side::kRight, end,
                          first);
        const int step = trial % 3 == 0 ? 3 : 1;
        for (int j = first; j <= end + 1; ++j) {
          if ((j - first) % step == 0) {
            for (const auto& [sweep, l, r] :
                 {std::make_tuple(&left, start, j - 1), std::make_tuple(&right, j, end)}) {
              const MedianQuantileStats fast = sweep->stats();
              const MedianQuantileStats slow = tree.quantileStatsForMedian(l, r);
              ASSERT_EQ(bitsOf(fast.median), bitsOf(slow.median)) << l << ".." << r;
              ASSERT_EQ(bitsOf(fast.meanAbsError), bitsOf(slow.meanAbsError)) << l << ".." << r;
              ASSERT_EQ(bitsOf(fast.sumWyBelow), bitsOf(slow.sumWyBelow)) << l << ".." << r;
              ASSERT_EQ(bitsOf(fast.sumWy), bitsOf(slow.sumWy));
              ASSERT_EQ(fast.lastBelowIndex, slow.lastBelowIndex);
              ASSERT_EQ(fast.count, slow.count);
            }
          }
          if (j <= end) {
            left.advance();
            right.advance();
          }
        }
      }
    }
  }
}

}  // namespace
