/*
 * Checks the histogram fit against two references: the exact fit when each distinct value has its
 * own border, and the exact fit of prebin indices when borders are coarse. prebinStats tallies a
 * column between borders and fitPrebins grows a model from those tallies, while engine::fit takes
 * the histogram path once maxHistBins is set. Other tests add up the tallies of a column's parts,
 * and try borders out of order and a column of NaNs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "engine/fit.hpp"
#include "engine/hist/hist_fit.hpp"
#include "engine/hist/prebin_stats.hpp"
#include "engine/thread_pool.hpp"
#include "engine/engine_tables.hpp"

using engine::ColumnModel;
using EC = engine::Criterion;

namespace {

// Zero in maxDepth or maxLeafNodes means no limit, as the first entry of kLimits shows.
struct Limits {
  const char* name;
  size_t minLeafSize;
  size_t maxDepth;
  size_t maxLeafNodes;
};

// Depth-first, best-first, depth-limited and large-leaf growth.
const Limits kLimits[] = {
    {"unlimited", 1, 0, 0}, {"six leaves", 1, 0, 6}, {"depth 3", 1, 3, 0}, {"leaves of 40", 40, 0, 8}};

// Integer targets keep every regression sum exact, whatever the order of additions.
RandomTable integerTargets(RandomTable table) {
  for (float& y : table.targets)
    y = std::round(y);
  return table;
}

}  // namespace

// Half-integer weights (zero included), ties 1e-7 apart, NaN and infinities: with a border at
// every distinct value the sums are exact, so the histogram fit is the exact fit, bit for bit.
TEST(HistFit, EqualsTheExactFitWithBordersAtEveryValue) {
  const RandomTable table = integerTargets(RandomTable(600, 3, 5));
  for (const EC criterion : {EC::Gini, EC::Entropy, EC::SquaredError}) {
    for (const bool weighted : {false, true}) {
      for (const Limits& limits : kLimits) {
        engine::FitTask task = table.task(criterion, weighted);
        task.minLeafSize = {limits.minLeafSize};
        task.maxDepth = limits.maxDepth;
        task.maxLeafNodes = limits.maxLeafNodes;
        const auto exact = engine::fit(table.views(), task, 1);
        engine::FitTask histTask = task;
        // A column has at most 600 distinct values, well under 4096, so no two values have to
        // share a prebin. The thread counts differ as well (one and two), so a result that depends
        // on them would show up here.
        histTask.maxHistBins = 4096;
        const auto hist = engine::fit(table.views(), histTask, 2);
        for (size_t c = 0; c < table.columns; ++c) {
          EXPECT_EQ(hist[c].cuts, exact[c].cuts)
              << limits.name << " weighted " << weighted << " column " << c;
          EXPECT_TRUE(hist[c] == exact[c])
              << limits.name << " weighted " << weighted << " column " << c;
        }
      }
    }
  }
}

// Parts of a column merge into the statistics of the whole, and fit to the same model.
TEST(HistFit, PrebinStatisticsOfPartsAddUpToTheWhole) {
  const RandomTable table(500, 1, 9);
  const engine::FitTask task = table.task(EC::Gini, true);
  const std::vector<float> borders{-1.0f, 0.0f, 0.5f, 1.0f, 3.0f, 5.0f};
  const auto whole = engine::hist::prebinStats(table.view(0), task, borders);
  // The splits cover an empty first part (0), a single row on either side (1 and 499) and an
  // uneven cut.
  for (const size_t cut : {size_t{0}, size_t{1}, size_t{137}, size_t{499}}) {
    engine::FitTask head = task;
    engine::FitTask tail = task;
    // Labels and weights must be cut at the same row as the column, or rows would be tallied under
    // another row's label. For cut = 137 the head keeps rows 0 to 136 and the tail the other 363.
    head.labels = task.labels.head(cut);
    head.weights = task.weights.head(cut);
    tail.labels = task.labels.tail(500 - cut);
    tail.weights = task.weights.tail(500 - cut);
    engine::ColumnView first = table.view(0);
    first.length = cut;
    engine::ColumnView second = table.view(0);
    second.data += cut * sizeof(float);
    second.length = 500 - cut;
    auto merged = engine::hist::prebinStats(second, tail, borders);
    merged.add(engine::hist::prebinStats(first, head, borders));
    EXPECT_EQ(merged.count, whole.count);
    EXPECT_EQ(merged.weight, whole.weight);
    EXPECT_EQ(merged.stats, whole.stats);
    EXPECT_EQ(merged.lowest, whole.lowest);
    EXPECT_EQ(merged.highest, whole.highest);
    EXPECT_EQ(merged.missingStats, whole.missingStats);
    EXPECT_TRUE(engine::hist::fitPrebins(merged, task, 0) ==
                engine::hist::fitPrebins(whole, task, 0));
  }
  // Statistics over different borders cannot be added: one side here has no borders, the other
  // six.
  EXPECT_THROW(engine::hist::emptyPrebinStats({}, 3).add(whole), std::invalid_argument);
}

// Coarse borders. Reference: the exact fit of the column with each value replaced by its prebin's
// index, whose cut k + 0.5 stands for the cut midway between prebins k and k + 1.
TEST(HistFit, CoarseBordersGrowTheExactTreeOfThePrebins) {
  std::mt19937 rng(3);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  const size_t n = 3000;
  RandomTable table(n, 1, 4);
  for (float& v : table.values)
    v = normal(rng);
  const std::vector<float> borders{-1.5f, -0.7f, -0.2f, 0.0f, 0.3f, 0.9f, 2.0f};
  RandomTable indices = table;
  // lower_bound counts the borders below v, so a value equal to a border belongs to the prebin
  // that border closes: -0.7 gives 1, and a value above 2.0 gives 7.
  for (float& v : indices.values)
    v = static_cast<float>(std::lower_bound(borders.begin(), borders.end(), v) - borders.begin());
  for (const EC criterion : {EC::Gini, EC::Entropy}) {
    engine::FitTask task = table.task(criterion, true);
    task.minLeafSize = {100};
    const auto stats = engine::hist::prebinStats(table.view(0), task, borders);
    // An empty prebin would shift the reference: with prebin 3 empty, the index cut between 2 and
    // 4 would be 3.0 and no longer point at prebin 2.
    ASSERT_EQ(std::count(stats.count.begin(), stats.count.end(), 0u), 0);
    const ColumnModel model = engine::hist::fitPrebins(stats, task, 0);
    const ColumnModel exact = engine::fit(indices.views(), task, 1)[0];
    ASSERT_EQ(model.cuts.size(), exact.cuts.size());
    ASSERT_GE(model.cuts.size(), 2u);
    for (size_t j = 0; j < exact.cuts.size(); ++j) {
      // The index cut 2.5 truncates to p = 2, so the expected cut lies midway between the highest
      // value seen in prebin 2 and the lowest in prebin 3, not on the border -0.2.
      const size_t p = static_cast<size_t>(exact.cuts[j]);
      EXPECT_EQ(model.cuts[j], 0.5 * double(stats.highest[p]) + 0.5 * double(stats.lowest[p + 1]));
    }
    // The cuts are in different units, so the bin tables are compared instead of the whole models.
    EXPECT_TRUE(model.bins == exact.bins);
  }
}

TEST(HistFit, RejectsBordersOutOfOrder) {
  // Borders must rise strictly, so a repeated value is already refused.
  EXPECT_THROW(engine::hist::emptyPrebinStats({1.0f, 1.0f}, 2), std::invalid_argument);
}

TEST(HistFit, AColumnWithoutFiniteValuesGivesOneEmptyBin) {
  RandomTable table(20, 1, 2);
  for (float& v : table.values)
    v = std::nanf("");
  engine::FitTask task = table.task(EC::Gini, true);
  task.maxHistBins = 16;
  const auto hist = engine::fit(table.views(), task, 1);
  const auto exact = engine::fit(table.views(), table.task(EC::Gini, true), 1);
  EXPECT_TRUE(hist[0] == exact[0]);
  // Missing rows are counted in the last bin, after the single value bin.
  EXPECT_EQ(hist[0].bins.count, (std::vector<uint64_t>{0, 20}));
}
