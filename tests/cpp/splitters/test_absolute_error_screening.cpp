#include <gtest/gtest.h>

#include <algorithm>
#include <armadillo>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "splitters/absolute_error_splitter.hpp"
#include "splitters/bucketed_median_deviation.hpp"
#include "splitters/running_median_deviation.hpp"

namespace {

// Weighted median by the lowest value whose cumulative weight exceeds half, then the deviation.
double bruteDeviation(const std::vector<std::pair<float, double>>& elements) {
  std::vector<std::pair<float, double>> sorted = elements;
  std::sort(sorted.begin(), sorted.end());
  long double total = 0;
  for (const auto& e : sorted)
    total += e.second;
  long double cumulative = 0;
  double median = sorted.empty() ? 0.0 : sorted.back().first;
  for (const auto& e : sorted) {
    cumulative += e.second;
    if (cumulative > total / 2) {
      median = e.first;
      break;
    }
  }
  long double deviation = 0;
  for (const auto& e : sorted)
    deviation += e.second * std::fabs(static_cast<long double>(e.first) - median);
  return static_cast<double>(deviation);
}

TEST(RunningMedianDeviation, FollowsInsertsWithTiesAndZeroWeights) {
  std::mt19937 rng(11);
  const std::vector<float> distinct = {-3.0f, -1.5f, 0.0f, 0.25f, 2.0f, 7.0f, 40.0f};
  std::uniform_int_distribution<int> rank(0, static_cast<int>(distinct.size()) - 1);
  std::uniform_int_distribution<int> weightCode(0, 4);
  const double weightOf[] = {0.0, 1.0, 1.0, 0.5, 3.25};
  RunningMedianDeviation tracker;
  for (int trial = 0; trial < 200; ++trial) {
    // Reused across trials: a reset must forget every slot the last trial filled.
    tracker.reset(distinct);
    std::vector<std::pair<float, double>> elements;
    // Runs of one rank move the median far at once, as sorted targets do.
    const int runs = trial % 3;
    for (int step = 0; step < 60; ++step) {
      const int r = runs == 0 ? rank(rng) : (step / 10 * (runs == 1 ? 1 : -1) + 6) % 7;
      const double w = weightOf[weightCode(rng)];
      tracker.insert(r, w, distinct[r]);
      elements.emplace_back(distinct[r], w);
      const double expected = bruteDeviation(elements);
      ASSERT_NEAR(tracker.deviation(), expected, 1e-9 * (1.0 + expected))
          << "trial " << trial << " step " << step;
    }
  }
}

// The minimal deviation must lie in [deviation - slack, deviation]: below it the bucketed
// screening would rule out a boundary the walk picks, and above it the value is no bound.
TEST(BucketedMedianDeviation, BracketsTheMinimalDeviation) {
  std::vector<float> spread;
  std::vector<float> gap;
  for (int k = 0; k < 40; ++k) {
    spread.push_back(-7.0f + 0.37f * static_cast<float>(k * k % 97) + 0.01f * k);
    // Two clusters a million apart: the bucket straddling them has a huge slack.
    gap.push_back(k < 20 ? static_cast<float>(k) : 1e6f + static_cast<float>(k));
  }
  std::sort(spread.begin(), spread.end());
  struct Case {
    const char* name;
    const std::vector<float>& distinct;
    int shift;
  };
  const Case cases[] = {
      {"one rank per bucket", spread, 0},   {"four ranks per bucket", spread, 2},
      {"one bucket for all", spread, 6},    {"wide gap, one rank each", gap, 0},
      {"wide gap inside a bucket", gap, 3},
  };
  const double weightOf[] = {0.0, 1.0, 1.0, 0.5, 3.25};
  std::mt19937 rng(17);
  BucketedMedianDeviation tracker;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int sigma = static_cast<int>(c.distinct.size());
    std::uniform_int_distribution<int> anyRank(0, sigma - 1);
    std::uniform_int_distribution<int> weightCode(0, 4);
    for (int trial = 0; trial < 60; ++trial) {
      // Reused across trials: a reset must forget every bucket the last trial filled.
      tracker.reset(c.distinct, c.shift);
      std::vector<std::pair<float, double>> elements;
      // Random ranks; runs of one rank rising or falling, as sorted targets come; zero weights
      // only.
      const int pattern = trial % 4;
      for (int step = 0; step < 120; ++step) {
        const int r = pattern == 0   ? anyRank(rng)
                      : pattern == 1 ? step / 6 % sigma
                      : pattern == 2 ? sigma - 1 - step / 6 % sigma
                                     : anyRank(rng);
        const double w = pattern == 3 ? 0.0 : weightOf[weightCode(rng)];
        tracker.insert(r, w, c.distinct[r]);
        elements.emplace_back(c.distinct[r], w);
        const BucketedMedianDeviation::Estimate e = tracker.estimate();
        const double minimal = bruteDeviation(elements);
        const double tolerance = 1e-9 * (1.0 + minimal);
        ASSERT_GE(e.slack, 0.0f);
        ASSERT_LE(minimal, e.deviation + tolerance) << "trial " << trial << " step " << step;
        ASSERT_GE(minimal, e.deviation - e.slack - tolerance)
            << "trial " << trial << " step " << step;
        if (c.shift == 0) {
          ASSERT_EQ(e.slack, 0.0f);
        }
      }
    }
  }
}

// The lowest and highest weighted medians (every value between is one too) of a multiset.
std::pair<float, float> medianRange(std::vector<std::pair<float, double>> elements) {
  std::sort(elements.begin(), elements.end());
  double total = 0;
  for (const auto& e : elements)
    total += e.second;
  double below = 0;
  float low = elements.back().first;
  float high = elements.back().first;
  bool lowFound = false;
  for (const auto& e : elements) {
    // m is a median when the weight below it and the weight above it are each at most half.
    if (!lowFound && below + e.second >= total / 2) {
      low = e.first;
      lowFound = true;
    }
    if (below + e.second > total / 2) {
      high = e.first;
      break;
    }
    below += e.second;
  }
  return {low, high};
}

// A span of medians for a reach must hold every weighted median of the multiset with any
// elements of total weight up to the reach added: the grid's blocks subtract the distance of
// their elements from it. Whole weights, zeros among them; buckets of one rank and of several.
TEST(MedianSpans, HoldTheMediansOfWhatMayJoin) {
  std::vector<float> distinct;
  for (int k = 0; k < 48; ++k)
    distinct.push_back(-9.0f + 0.5f * static_cast<float>(k) + (k > 30 ? 100.0f : 0.0f));
  std::mt19937 rng(41);
  std::uniform_int_distribution<int> anyRank(0, static_cast<int>(distinct.size()) - 1);
  std::uniform_int_distribution<int> anyWeight(0, 3);
  for (const int shift : {0, 2}) {
    SCOPED_TRACE(shift);
    BucketedMedianDeviation bucketed;
    RunningMedianDeviation ranked;
    for (int trial = 0; trial < 40; ++trial) {
      bucketed.reset(distinct, shift);
      ranked.reset(distinct);
      std::vector<std::pair<float, double>> elements;
      for (int step = 0; step < 60; ++step) {
        const int r = trial % 2 == 0 ? anyRank(rng) : (step / 5) % 48;
        const double w = anyWeight(rng);
        bucketed.insert(r, w, distinct[r]);
        ranked.insert(r, w, distinct[r]);
        elements.emplace_back(distinct[r], w);
        const double reach = step % 4;
        const BucketedMedianDeviation::Estimate e = bucketed.estimate(reach);
        float low = 0;
        float high = 0;
        ranked.deviation();
        ranked.medianSpan(reach, low, high);
        // What may join: up to `reach` of weight at the lowest, the highest or any value.
        for (int joining = 0; joining < 6; ++joining) {
          std::vector<std::pair<float, double>> grown = elements;
          for (double added = 0; added < reach; added += 1) {
            const int at = joining == 0 ? 0 : joining == 1 ? 47 : anyRank(rng);
            grown.emplace_back(distinct[at], 1.0);
          }
          double total = 0;
          for (const auto& g : grown)
            total += g.second;
          if (total <= 0) continue;
          const auto [lowest, highest] = medianRange(grown);
          ASSERT_LE(e.low, lowest) << "trial " << trial << " step " << step;
          ASSERT_GE(e.high, highest) << "trial " << trial << " step " << step;
          ASSERT_LE(low, lowest) << "trial " << trial << " step " << step;
          ASSERT_GE(high, highest) << "trial " << trial << " step " << step;
        }
      }
    }
  }
}

// A span's upper end is rounded upward to a float one step at a time: the step must be the
// library's next float up wherever the float lies, or a high end could fall below the median.
TEST(MedianSpans, NextFloatUpIsTheLibrarys) {
  constexpr float kMin = std::numeric_limits<float>::min();
  constexpr float kDenorm = std::numeric_limits<float>::denorm_min();
  constexpr float kMax = std::numeric_limits<float>::max();
  for (const float x : {0.0f, -0.0f, kDenorm, -kDenorm, kMin, -kMin, kMin - kDenorm,
                        -(kMin - kDenorm), 1.0f, -1.0f, 0.1f, -0.1f, 3.0e7f, -3.0e7f, kMax,
                        -kMax}) {
    const float expected = std::nextafter(x, std::numeric_limits<float>::infinity());
    EXPECT_EQ(std::signbit(BucketedMedianDeviation::nextUp(x)), std::signbit(expected)) << x;
    EXPECT_EQ(BucketedMedianDeviation::nextUp(x), expected) << x;
  }
}

// A survivor count no node reaches: every survivor answered by queries.
constexpr size_t kNever = std::numeric_limits<size_t>::max() - 1;

// The exhaustive walk, every side scored by the tree: the two-pass search must pick the same
// boundary and report the same fields, bit for bit.
struct Expected {
  bool found = false;
  UnivariateSplitCandidate c;
};

Expected literalWalk(AbsoluteErrorSplitter& s, const arma::Row<float>& values,
                     UnivariateSplitCandidate c, size_t minLeafSize) {
  Expected e;
  const WeightPrefix<double> prefix = s.prefix();
  if (c.count < 2 * minLeafSize || c.weight <= 0 || c.end < c.start + 1) return e;
  const double total = prefix[values.n_elem];
  const double share = total > 0 ? c.weight / total : static_cast<double>(c.count) / values.n_elem;
  double best = -std::numeric_limits<double>::infinity();
  for (size_t i = c.start, j = c.start + 1; j <= c.end; ++i, ++j) {
    if (j - c.start < minLeafSize) continue;
    if (c.end + 1 - j < minLeafSize) break;
    if (values[i] + 1e-7f >= values[j]) continue;
    const double lw = prefix[j] - prefix[c.start];
    const double rw = prefix[c.end + 1] - prefix[j];
    const double il = s.score(s.emptyStats, c.start, i);
    const double ir = s.score(s.emptyStats, j, c.end);
    const double proxy = (-rw) * ir - il * lw;
    if (best >= proxy) continue;
    best = proxy;
    e.found = true;
    c.leftEnd = i;
    c.rightStart = j;
    c.leftWeight = lw;
    c.rightWeight = rw;
    c.leftImpurity = il;
    c.rightImpurity = ir;
    c.gain = share * (c.impurity - (lw / c.weight * il + rw / c.weight * ir));
  }
  e.c = c;
  return e;
}

// A NaN target makes NaN scores: those must come out NaN on both sides.
bool same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || a == b;
}

// Searches the root (or an inner node) and the nodes below it, each against the exhaustive walk.
// variant % 2: an inner node first; variant % 3: children swapped, or an overlapping search in
// between that writes over passes the children would reuse. sweepFrom: survivors answered by
// the sweeps (1), by queries (a count never reached), or as their costs choose.
void expectTheWalk(const arma::Row<float>& values, arma::Row<float> weights,
                   arma::Mat<float> targets, size_t minLeafSize, int bucketBits, int variant,
                   size_t nodeCount, size_t sweepFrom) {
  arma::Row<float> sortedValues = values;
  const size_t n = values.n_elem;
  AbsoluteErrorSplitter splitter(sortedValues, weights, targets, bucketBits, sweepFrom);
  UnivariateSplitCandidate root = splitter.makeRoot();
  // Also an inner node, as the growth loop hands them over.
  if (variant % 2 == 1 && n > 6) {
    root.start = n / 5;
    root.end = n - 2;
    root.count = root.end - root.start + 1;
    root.weight = splitter.prefix()[root.end + 1] - splitter.prefix()[root.start];
    root.impurity = splitter.score(root);
  }
  // Children reuse the side passes of their parent; a search of an overlapping range in
  // between writes over some of them, which the children must notice.
  std::vector<UnivariateSplitCandidate> nodes = {root};
  for (size_t k = 0; k < nodes.size() && k < nodeCount; ++k) {
    const UnivariateSplitCandidate node = nodes[k];
    SCOPED_TRACE("node " + std::to_string(node.start) + ".." + std::to_string(node.end));
    const Expected expected = literalWalk(splitter, values, node, minLeafSize);
    UnivariateSplitCandidate got = node;
    ASSERT_EQ(splitter.findBestSplit(got, minLeafSize), expected.found);
    if (!expected.found) continue;
    EXPECT_EQ(got.leftEnd, expected.c.leftEnd);
    EXPECT_EQ(got.rightStart, expected.c.rightStart);
    EXPECT_TRUE(same(got.leftWeight, expected.c.leftWeight));
    EXPECT_TRUE(same(got.rightWeight, expected.c.rightWeight));
    EXPECT_TRUE(same(got.leftImpurity, expected.c.leftImpurity));
    EXPECT_TRUE(same(got.rightImpurity, expected.c.rightImpurity));
    EXPECT_TRUE(same(got.gain, expected.c.gain));
    EXPECT_EQ(got.threshold, std::fabs(0.5 * values[got.leftEnd] + 0.5 * values[got.rightStart] -
                                       values[got.rightStart]) == 0.0
                                 ? static_cast<double>(values[got.leftEnd])
                                 : 0.5 * values[got.leftEnd] + 0.5 * values[got.rightStart]);
    std::array<UnivariateSplitCandidate, 2> children = splitter.makeChildPair(got);
    if (variant % 3 == 0) std::swap(children[0], children[1]);
    if (variant % 3 == 1 && k == 0 && children[0].end > children[0].start + 2) {
      UnivariateSplitCandidate overlap = children[0];
      overlap.start += 1;
      overlap.end = std::min(children[1].end, overlap.end + 2);
      overlap.count = overlap.end - overlap.start + 1;
      overlap.weight = splitter.prefix()[overlap.end + 1] - splitter.prefix()[overlap.start];
      overlap.impurity = splitter.score(overlap);
      splitter.findBestSplit(overlap, minLeafSize);
    }
    nodes.insert(nodes.end(), children.begin(), children.end());
  }
}

// Plateaus of equal proxies, rounded apart differently by the two passes: large targets whose
// deviations are small integers, under weights that round. A trend with noise gives the
// screening a clear best boundary to rule the others out against; clusters a million apart
// leave buckets straddling the gaps, whose slack lets so much through that the search must
// screen again on exact ranks.
enum class Targets { kContinuous, kSmallIntegers, kWithNan, kPlateaus, kTrend, kGaps };

TEST(AbsoluteErrorSplitter, TwoPassSearchMatchesTheExhaustiveWalk) {
  std::mt19937 rng(5);
  // One rank per bucket at these sizes, a few ranks, and many.
  const int bucketBits[] = {AbsoluteErrorSplitter::kBucketBits, 6, 3};
  for (int trial = 0; trial < 600; ++trial) {
    const Targets kind = static_cast<Targets>(trial % 6);
    SCOPED_TRACE("trial " + std::to_string(trial));
    const size_t n = std::uniform_int_distribution<size_t>(2, trial % 7 == 0 ? 3000 : 80)(rng);
    arma::Row<float> values(n);
    arma::Row<float> weights(n);
    arma::Mat<float> targets(1, n);
    std::uniform_int_distribution<int> level(0, trial % 2 == 0 ? 6 : static_cast<int>(n));
    std::normal_distribution<float> noise(0.0f, 2.0f);
    std::uniform_real_distribution<float> anyWeight(0.0f, 3.0f);
    for (size_t k = 0; k < n; ++k) {
      values[k] = static_cast<float>(level(rng));
      // Zero weights, equal weights (exact halves) and rounding weights; whole weights in every
      // fourth trial, where whole targets make every sum exact.
      const int code = std::uniform_int_distribution<int>(0, 3)(rng);
      weights[k] = code == 0   ? 0.0f
                   : code == 1 ? 1.0f
                   : trial % 4 == 1 ? std::round(anyWeight(rng))
                                    : anyWeight(rng);
    }
    values = arma::sort(values);
    // Ties in runs of four, shifted: the boundaries the walk scores can all fall between the
    // points the screening estimates at.
    if (trial % 5 == 4) {
      for (size_t k = 0; k < n; ++k)
        values[k] = static_cast<float>((k + static_cast<size_t>(trial) % 4) / 4);
    }
    for (size_t k = 0; k < n; ++k) {
      const float position = static_cast<float>(k) / static_cast<float>(n);
      switch (kind) {
        case Targets::kContinuous:
          targets[k] = noise(rng);
          break;
        case Targets::kPlateaus:
          targets[k] = 8388608.0f + static_cast<float>(level(rng) % 3);
          break;
        case Targets::kTrend:
          targets[k] = 8.0f * position + noise(rng);
          break;
        case Targets::kGaps:
          targets[k] = 1e6f * static_cast<float>(level(rng) % 3) + noise(rng);
          break;
        default:
          targets[k] = static_cast<float>(level(rng) % 5);
      }
    }
    if (kind == Targets::kWithNan) targets[n / 2] = std::numeric_limits<float>::quiet_NaN();
    const size_t minLeafSize = std::uniform_int_distribution<size_t>(1, 4)(rng);
    const size_t sweepFrom[] = {1, kNever, AbsoluteErrorSplitter::kSweepByCost, 1};
    expectTheWalk(values, weights, targets, minLeafSize, bucketBits[trial % 3], trial, 7,
                  sweepFrom[trial % 4]);
  }
}

// Past 2^14 distinct targets the default buckets hold several ranks each. Noise and counts
// unrelated to the value leave the proxy nearly flat, so that most blocks of the grid survive
// and the nodes are screened at every boundary (on exact ranks too, where the clusters of the
// gaps put the median's bucket across a gap); under whole weights the medians' spans narrow the
// grid's blocks instead, and the bound on rounding is the node's. Whole counts under whole
// weights make every sum exact, and the proxies come from the passes alone. Survivors are
// answered by the sweeps, and as their costs choose.
TEST(AbsoluteErrorSplitter, ManyDistinctTargetsMatchTheExhaustiveWalk) {
  const size_t n = 40000;
  std::mt19937 rng(23);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  std::uniform_real_distribution<float> anyWeight(0.0f, 3.0f);
  arma::Row<float> values(n);
  arma::Row<float> unit(n, arma::fill::ones);
  arma::Row<float> rounding(n);
  arma::Row<float> whole(n);
  arma::Mat<float> trend(1, n);
  arma::Mat<float> gaps(1, n);
  arma::Mat<float> pureNoise(1, n);
  arma::Mat<float> heavyTail(1, n);
  arma::Mat<float> counts(1, n);
  std::poisson_distribution<int> count(3.0);
  for (size_t k = 0; k < n; ++k) {
    // Ties in pairs.
    values[k] = static_cast<float>(k / 2);
    rounding[k] = anyWeight(rng);
    whole[k] = std::floor(rounding[k]);
    const float position = static_cast<float>(k) / static_cast<float>(n);
    trend[k] = std::sin(6.0f * position) + noise(rng);
    gaps[k] = 1e3f * static_cast<float>(k % 4) + noise(rng);
    pureNoise[k] = noise(rng);
    heavyTail[k] = position + std::exp(1.5f * noise(rng));
    counts[k] = static_cast<float>(count(rng));
  }
  struct Case {
    const char* name;
    const arma::Row<float>& weights;
    const arma::Mat<float>& targets;
    size_t minLeafSize;
  };
  const Case cases[] = {
      {"trend, unit weights, leaves of one", unit, trend, 1},
      {"trend, rounding weights, leaves of n/20", rounding, trend, n / 20},
      {"gaps, unit weights, leaves of n/20", unit, gaps, n / 20},
      {"noise, unit weights, leaves of n/20", unit, pureNoise, n / 20},
      {"noise, rounding weights, leaves of n/100", rounding, pureNoise, n / 100},
      {"noise, whole weights with zeros, leaves of n/100", whole, pureNoise, n / 100},
      {"heavy tail, unit weights, leaves of n/100", unit, heavyTail, n / 100},
      {"counts, unit weights, leaves of n/20", unit, counts, n / 20},
      {"counts, whole weights with zeros, leaves of one", whole, counts, 1},
  };
  for (const Case& c : cases) {
    for (const size_t sweepFrom : {size_t{1}, AbsoluteErrorSplitter::kSweepByCost}) {
      SCOPED_TRACE(std::string(c.name) + (sweepFrom == 1 ? ", sweeps" : ", by cost"));
      expectTheWalk(values, c.weights, c.targets, c.minLeafSize,
                    AbsoluteErrorSplitter::kBucketBits, 0, 3, sweepFrom);
    }
  }
}

// Long nodes of noisy targets with ties among them, several ranks to a bucket: whole words of
// blocks between the passes' ends are screened sixteen blocks at a time, the medians' spans
// lower most blocks under whole weights, and equal proxies (tied targets, runs of tied values
// leaving words part empty) test the first-of-equals rule against each block's margin. Inner
// nodes and children, with passes reused from their parents, as a fit of noise grows them.
TEST(AbsoluteErrorSplitter, TiedNoiseScreenedWordByWordMatchesTheExhaustiveWalk) {
  const size_t n = 6000;
  std::mt19937 rng(31);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  std::uniform_real_distribution<float> anyWeight(0.0f, 3.0f);
  arma::Row<float> values(n);
  arma::Row<float> unit(n, arma::fill::ones);
  arma::Row<float> whole(n);
  arma::Row<float> rounding(n);
  arma::Mat<float> eighths(1, n);
  arma::Mat<float> heavyTail(1, n);
  for (size_t k = 0; k < n; ++k) {
    // Runs of one to three tied values.
    values[k] = static_cast<float>(k / (1 + k % 3));
    rounding[k] = anyWeight(rng);
    whole[k] = std::floor(rounding[k]);
    eighths[k] = std::round(8.0f * noise(rng)) / 8.0f;
    heavyTail[k] = std::round(4.0f * std::exp(1.5f * noise(rng))) / 4.0f;
  }
  values = arma::sort(values);
  struct Case {
    const char* name;
    const arma::Row<float>& weights;
    const arma::Mat<float>& targets;
  };
  const Case cases[] = {
      {"noise in eighths, unit weights", unit, eighths},
      {"noise in eighths, whole weights with zeros", whole, eighths},
      {"noise in eighths, rounding weights", rounding, eighths},
      {"heavy tail in quarters, unit weights", unit, heavyTail},
      {"heavy tail in quarters, whole weights with zeros", whole, heavyTail},
  };
  for (const Case& c : cases) {
    for (const int bucketBits : {2, 4}) {
      for (const int variant : {0, 1, 2}) {
        SCOPED_TRACE(std::string(c.name) + ", bucket bits " + std::to_string(bucketBits) +
                     ", variant " + std::to_string(variant));
        expectTheWalk(values, c.weights, c.targets, n / 100, bucketBits, variant, 7,
                      AbsoluteErrorSplitter::kSweepByCost);
      }
    }
  }
}

}  // namespace
