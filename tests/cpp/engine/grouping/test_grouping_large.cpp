// Beyond the reach of exhaustive search: the grouping against a plain
// dynamic program over (groups, last group, phase) that tries every previous
// group, without the sorted merge, on up to 40 prebins.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "brute_force_grouping.hpp"
#include "engine/grouping/group_rules.hpp"
#include "engine/grouping/group_table.hpp"
#include "engine/grouping/optimal_grouping.hpp"
#include "engine/grouping/trend_grouping_dp.hpp"
#include "grouping_instances.hpp"

namespace {

// Marks both a forbidden group and a state that no grouping reaches.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Least loss with exactly b groups, for b = 1..k, of groups of at least
// minRows rows whose rates follow one direction-by-direction trend; phase 1
// is reached by the trend's one allowed turn (peak: the first fall).
std::vector<double> plainOptimumByGroups(const GroupingInstance& inst, Trend trend,
                                         std::int64_t minRows) {
  const PrebinStats& s = inst.stats;
  const int k = s.size();
  std::vector<std::vector<double>> rates(k, std::vector<double>(k)), losses = rates;
  for (int i = 0; i < k; ++i) {
    for (int j = i; j < k; ++j) {
      std::int64_t rows = 0;
      for (int p = i; p <= j; ++p) {
        rows += s.rows[p];
      }
      // These cuts isolate the group i..j so that groupRates can rate it. For k = 4, i = 1, j = 2
      // they are {1, 3}, giving groups 0, 1..2 and 3, and the wanted rate is at index 1. When i is
      // 0 no group comes before it and the index is 0.
      std::vector<int> cuts;
      if (i > 0) cuts.push_back(i);
      if (j + 1 < k) cuts.push_back(j + 1);
      rates[i][j] = groupRates(s, cuts, inst.trendValue())[i > 0 ? 1 : 0];
      // A group without a rate (NaN) cannot be placed in a trend, but is allowed when there is
      // none.
      const bool allowed = rows >= minRows && !(trend != Trend::None && std::isnan(rates[i][j]));
      losses[i][j] = allowed ? inst.directLoss(i, j) : kInf;
    }
  }
  // step: 0 up, 1 down; next[phase][step], -1 forbidden
  int next[2][2] = {{0, 0}, {-1, -1}};
  if (trend == Trend::Ascending) next[0][1] = -1;
  if (trend == Trend::Descending) next[0][0] = -1;
  // For a peak, rises stay in phase 0, the first fall moves to phase 1, and further falls stay
  // there. Rates 0.1, 0.3, 0.2 pass; a following 0.4 is refused because next[1][0] is still -1.
  // Both phases count as an end state, so a purely rising or falling sequence is also a peak.
  if (trend == Trend::Peak) next[0][1] = 1, next[1][1] = 1;
  if (trend == Trend::Valley) next[0][0] = 1, next[1][0] = 1;
  // best[b][phase][i][j]: prebins 0..j in b groups, the last one i..j
  std::vector<double> best(static_cast<size_t>(k + 1) * 2 * k * k, kInf);
  // Flattens the four indices in the order b, phase, i, j. The layer b = 0 is allocated but
  // unused, which lets b be the plain number of groups.
  auto at = [&](int b, int ph, int i, int j) -> double& {
    return best[((static_cast<size_t>(b) * 2 + ph) * k + i) * k + j];
  };
  std::vector<double> result(k + 1, kInf);
  // Every grouping starts with a group at prebin 0, in phase 0 since no step has been taken yet.
  for (int j = 0; j < k; ++j) {
    at(1, 0, 0, j) = losses[0][j];
  }
  // Layer b writes only to layer b + 1, so each layer is final when it is read.
  for (int b = 1; b <= k; ++b) {
    for (int i = 0; i < k; ++i) {
      for (int j = i; j < k; ++j) {
        for (int ph = 0; ph < 2; ++ph) {
          const double here = at(b, ph, i, j);
          if (here == kInf) continue;
          if (j == k - 1) result[b] = std::min(result[b], here);
          if (b == k || j == k - 1) continue;
          for (int m = j + 1; m < k; ++m) {
            const double r0 = rates[i][j], r1 = rates[j + 1][m];
            // Steps must be strict, so equal rates are refused. A NaN in r1 gets past this test,
            // but its group has infinite loss and is refused below.
            if (trend != Trend::None && !(r1 != r0)) continue;
            const int to = trend == Trend::None ? 0 : next[ph][r1 > r0 ? 0 : 1];
            if (to < 0 || losses[j + 1][m] == kInf) continue;
            double& cell = at(b + 1, to, j + 1, m);
            cell = std::min(cell, here + losses[j + 1][m]);
          }
        }
      }
    }
  }
  return result;
}

// The engine must match the optimum and the smallest number of bins that ties with it. The cuts
// themselves are not compared, only checked against the constraints, because different cuts can
// tie.
TEST(GroupingLarge, MatchesAPlainDynamicProgramOnManyPrebins) {
  const Objective objectives[] = {Objective::InformationValue, Objective::SquaredError,
                                  Objective::AbsoluteError};
  const Trend trends[] = {Trend::None, Trend::Ascending, Trend::Descending,
                          Trend::Peak, Trend::Valley,    Trend::Auto};
  for (int seed = 0; seed < 36; ++seed) {
    std::mt19937_64 rng(seed);
    const Objective objective = objectives[seed % 3];
    const Trend trend = trends[seed % 6];
    // Between 20 and 40 prebins; the limits drawn below are 2 to 9 bins and 1 to 6 rows, with
    // minRows = 0 meaning no minimum.
    const int k = 20 + static_cast<int>(rng() % 21);
    const GroupingInstance inst = randomInstance(objective, k, rng);
    GroupingConstraints c;
    c.trend = trend;
    if (rng() % 2) c.maxBins = 2 + static_cast<int>(rng() % 8);
    const std::int64_t minRows = rng() % 2 ? 1 + static_cast<std::int64_t>(rng() % 6) : 0;
    if (minRows > 0) c.minBinSize = minRows;
    SCOPED_TRACE("seed " + std::to_string(seed) + " trend " + trendName(trend));

    std::vector<double> byGroups(k + 1, kInf);
    // Auto is the better of the two directions, taken separately for each number of groups.
    for (const Trend shape : trend == Trend::Auto
                                 ? std::vector<Trend>{Trend::Ascending, Trend::Descending}
                                 : std::vector<Trend>{trend}) {
      const std::vector<double> part = plainOptimumByGroups(inst, shape, minRows);
      for (int b = 1; b <= k; ++b) {
        byGroups[b] = std::min(byGroups[b], part[b]);
      }
    }
    const int limit = c.maxBins ? *c.maxBins : k;
    double optimum = kInf;
    for (int b = 1; b <= limit; ++b) {
      optimum = std::min(optimum, byGroups[b]);
    }
    ASSERT_LT(optimum, kInf);
    const GroupLoss loss = [&](int first, int last) { return inst.directLoss(first, last); };
    const double tolerance = 1e-12 * referenceTieScale(loss, k, inst.scaleFloor());
    // Fewer bins win among groupings within the tolerance. The scan stops at the latest at the b
    // that gave the optimum, so fewest stays within limit.
    int fewest = 1;
    while (!(byGroups[fewest] <= optimum + tolerance)) {
      ++fewest;
    }

    const GroupingResult result = groupPrebins(inst.stats, *inst.cost, c);
    ASSERT_TRUE(result.feasible());
    EXPECT_TRUE(meetsConstraints(inst.stats, c, result.cuts, inst.trendValue()));
    EXPECT_EQ(result.bins(), fewest);
    // The grouping with the fewest bins may itself lie one tolerance above the optimum; the second
    // leaves room for rounding.
    EXPECT_NEAR(inst.cost->objective(optimum), result.objective, 2 * tolerance);
  }
}

// Layers recomputed from every third or seventh one read back the very values
// and cuts of the layers all kept.
TEST(GroupingLarge, RecomputedLayersGiveTheKeptLayersResults) {
  for (const Trend trend : {Trend::Ascending, Trend::Peak, Trend::Valley}) {
    std::mt19937_64 rng(static_cast<int>(trend));
    const GroupingInstance inst = randomInstance(Objective::SquaredError, 40, rng);
    const GroupTable table(inst.stats, *inst.cost);
    // The constraints stay empty, and the trend reaches the program only through TrendShape.
    GroupingConstraints c;
    const std::vector<double> allowed = allowedLosses(table, c, ConstraintSet::given(c));
    const TrendGroupingDp all(table, allowed, TrendShape::of(trend), 40, 1);
    for (const int keepEvery : {3, 7}) {
      const TrendGroupingDp some(table, allowed, TrendShape::of(trend), 40, keepEvery);
      ASSERT_EQ(some.maxGroups(), all.maxGroups());
      for (int b = 1; b <= all.maxGroups(); ++b) {
        // No grouping with b groups follows this shape, so there are no cuts to read back.
        if (all.best(b) == kInf) continue;
        // Equality is exact on purpose: a recomputed layer has to repeat the same arithmetic as a
        // kept one, not merely come close.
        EXPECT_EQ(some.best(b), all.best(b)) << b;
        const double budget = all.best(b) + table.tieTolerance();
        EXPECT_EQ(some.cuts(b, budget), all.cuts(b, budget)) << b;
      }
    }
  }
}

}  // namespace
