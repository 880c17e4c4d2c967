/*
 * Tests the quantile summaries that supply histogram borders, and the lookup that places values
 * among borders. A column is summarized at a given capacity, summaries of parts are merged, and
 * bordersOf picks borders from the result. expectWithinRankError checks the stated rankError by
 * brute force on the sorted values. Few distinct values must stay exact and many are compacted, so
 * each regime has its own test; PrebinLookup is held against std::lower_bound.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/hist/prebin_lookup.hpp"
#include "engine/hist/quantile_summary.hpp"

using engine::hist::QuantileSummary;

namespace {

// The view points into x without copying it, so x must outlive the view.
engine::ColumnView viewOf(const std::vector<float>& x) {
  engine::ColumnView v;
  v.data = reinterpret_cast<const char*>(x.data());
  v.stride = sizeof(float);
  v.length = x.size();
  return v;
}

QuantileSummary summaryOf(const std::vector<float>& x, size_t capacity) {
  return engine::hist::summarize(engine::FloatColumn(viewOf(x)), x.size(), capacity);
}

// Brute force: rows <= v among the finite values.
uint64_t rankOf(const std::vector<float>& sorted, float v) {
  return static_cast<uint64_t>(std::upper_bound(sorted.begin(), sorted.end(), v) - sorted.begin());
}

// The summary's claim, checked at each entry and just below it.
void expectWithinRankError(const QuantileSummary& s, std::vector<float> x) {
  // NaN and infinities are not part of the summary, so they are dropped before the totals and
  // ranks are compared.
  x.erase(std::remove_if(x.begin(), x.end(), [](float v) { return !std::isfinite(v); }), x.end());
  std::sort(x.begin(), x.end());
  ASSERT_EQ(s.total, x.size());
  uint64_t estimate = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // The running sum of counts is the estimated rank of values[i], and the sum before entry i is
    // the estimate just under it. With counts 3 and 4, entry 1 claims that 7 values are at most
    // values[1] and 3 are smaller.
    const uint64_t below = estimate;
    estimate += s.counts[i];
    const uint64_t truth = rankOf(x, s.values[i]);
    // Ranks are unsigned, so the distance is the larger minus the smaller; a plain difference
    // would wrap when the estimate is too low.
    EXPECT_LE(std::max(estimate, truth) - std::min(estimate, truth), s.rankError) << i;
    const uint64_t justBelow = rankOf(x, std::nextafter(s.values[i], -INFINITY));
    EXPECT_LE(std::max(below, justBelow) - std::min(below, justBelow), s.rankError) << i;
  }
}

std::vector<float> randomColumn(size_t n, unsigned seed, int levels) {
  std::mt19937 rng(seed);
  std::lognormal_distribution<float> skewed(0.0f, 2.0f);
  std::uniform_int_distribution<int> pick(0, levels);
  std::vector<float> x(n);
  for (float& v : x) {
    const int k = pick(rng);
    // A draw of 0 gives NaN and 1 gives -0. Other draws stay integers when levels is below 100, so
    // levels = 40 yields -0 and 2 to 40, which is 40 distinct finite values; larger levels give
    // skewed positive floats instead.
    v = k == 0 ? NAN : (k == 1 ? -0.0f : (levels < 100 ? static_cast<float>(k) : skewed(rng)));
  }
  return x;
}

}  // namespace

// Few distinct values: every value with its exact count, and every value a border.
TEST(QuantileSummary, FewDistinctValuesStayExact) {
  const std::vector<float> x = randomColumn(5000, 1, 40);
  const QuantileSummary s = summaryOf(x, 20);
  EXPECT_TRUE(s.exact());
  EXPECT_EQ(s.size(), 40u);  // -0 and 1..39 (k = 1 is -0; NaN left out)
  expectWithinRankError(s, x);
  EXPECT_EQ(engine::hist::bordersOf(s, 40), s.values);
  // The halves share many values, so the merge has to add the counts of equal values and not list
  // them twice.
  const auto halves = engine::hist::merge(summaryOf({x.begin(), x.begin() + 2500}, 20),
                                          summaryOf({x.begin() + 2500, x.end()}, 20));
  EXPECT_EQ(halves.values, s.values);
  EXPECT_EQ(halves.counts, s.counts);
  EXPECT_TRUE(halves.exact());
}

// Columns crowded near zero on both sides (denormals, -0) or within a few ulps of one value.
std::vector<float> crowdedColumn(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> ulps(0, 3000);
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) {
    const int k = ulps(rng);
    if (i % 3 == 0) {
      // Stepping up from 1 at most 699 times keeps these values within 699 ulps.
      x[i] = 1.0f;
      for (int u = 0; u < k % 700; ++u)
        x[i] = std::nextafter(x[i], 2.0f);
    } else {
      // k is at most 3000, so the magnitude stays near 3e-39, below the least normal float (about
      // 1.2e-38). Odd k turn negative.
      x[i] = (k % 2 ? -1.0f : 1.0f) * static_cast<float>(k) * 1e-42f;
    }
  }
  return x;
}

// Many distinct values: compacted within the stated error, alone and merged in a tree of parts
// of unequal sizes; borders spread evenly by estimated rank.
TEST(QuantileSummary, CompactedSummariesKeepTheirRankError) {
  const size_t capacity = 64;
  for (const auto& x : {randomColumn(20000, 2, 1000), crowdedColumn(20000, 3)}) {
    const QuantileSummary whole = summaryOf(x, capacity);
    EXPECT_FALSE(whole.exact());
    EXPECT_LE(whole.size(), 2 * capacity + 1);
    // crowdedColumn has 20000 finite rows, so at capacity 64 the bound is 2 * (312 + 1) = 626
    // ranks.
    EXPECT_LE(whole.rankError, 2 * (whole.total / capacity + 1));
    expectWithinRankError(whole, x);

    std::vector<QuantileSummary> parts;
    // start moves on by the old length before len grows, so the parts neither overlap nor leave
    // gaps. Lengths 100, 150, 225, 337 and so on give 12 parts, the last one cut short by the end
    // of the column.
    for (size_t start = 0, len = 100; start < x.size(); start += len, len = len * 3 / 2) {
      const size_t end = std::min(x.size(), start + len);
      parts.push_back(summaryOf({x.begin() + start, x.begin() + end}, capacity));
    }
    const size_t leaves = parts.size();
    size_t levels = 0;
    while (parts.size() > 1) {
      std::vector<QuantileSummary> next;
      // An odd part at the end passes unmerged to the next round: 12 parts become 6, 3, 2 and 1,
      // so levels ends at 4.
      for (size_t i = 0; i < parts.size(); i += 2)
        next.push_back(i + 1 < parts.size() ? engine::hist::merge(parts[i], parts[i + 1])
                                            : parts[i]);
      parts.swap(next);
      ++levels;
    }
    const QuantileSummary& merged = parts[0];
    EXPECT_GT(leaves, 4u);
    // The bound has one share for the first summaries and one for each merge round: with 4 rounds
    // and 20000 finite rows it is 5 * 626 = 3130 ranks.
    EXPECT_LE(merged.rankError, (levels + 1) * 2 * (merged.total / capacity + 1));
    expectWithinRankError(merged, x);

    const std::vector<float> borders = engine::hist::bordersOf(merged, 50);
    EXPECT_LE(borders.size(), 50u);
    EXPECT_GE(borders.size(), 25u);
    EXPECT_TRUE(std::is_sorted(borders.begin(), borders.end()));
    EXPECT_EQ(borders.back(), merged.values.back());
  }
}

// The slot table against a plain search, on borders that crowd, spread over the whole float
// range, or stand alone.
TEST(PrebinLookup, FindsTheNumberOfBordersBelowEveryValue) {
  std::mt19937 rng(7);
  std::lognormal_distribution<float> skewed(0.0f, 3.0f);
  std::vector<float> crowded;
  for (int i = 0; i < 300; ++i)
    crowded.push_back(skewed(rng));
  crowded.push_back(1.0f);
  crowded.push_back(std::nextafter(1.0f, 2.0f));
  std::sort(crowded.begin(), crowded.end());
  // unique drops only neighbouring duplicates, so the sort has to come first.
  crowded.erase(std::unique(crowded.begin(), crowded.end()), crowded.end());
  const std::vector<std::vector<float>> cases{
      crowded, {-3e38f, -1.0f, 0.0f, 1e-40f, 2.5e38f, 3.4e38f}, {5.0f}, {}};
  std::vector<float> probes{-INFINITY, -3.4e38f, -1e-45f, 0.0f, -0.0f, 1e-45f, 1.0f, 3.4e38f,
                            INFINITY};
  for (const auto& borders : cases) {
    std::vector<float> values = probes;
    for (const float b : borders) {
      // Each border is probed together with the floats next to it. Among {5} alone, 5 and the
      // float below it give 0, and the float above gives 1.
      values.push_back(b);
      values.push_back(std::nextafter(b, -INFINITY));
      values.push_back(std::nextafter(b, INFINITY));
    }
    for (int i = 0; i < 1000; ++i)
      values.push_back(skewed(rng) * (i % 2 ? 1.0f : -1.0f));
    const engine::hist::PrebinLookup lookup(borders);
    for (const float v : values) {
      const size_t expected =
          static_cast<size_t>(std::lower_bound(borders.begin(), borders.end(), v) - borders.begin());
      EXPECT_EQ(lookup.prebinOf(v), expected) << v << " among " << borders.size();
    }
  }
}
