// Hand-derived groupings at the edges of each constraint: trends that turn at
// either end, rates that tie, forced cuts, weightless prebins and constraints
// no grouping meets.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/grouping/information_value_cost.hpp"
#include "engine/grouping/optimal_grouping.hpp"
#include "engine/grouping/squared_error_cost.hpp"

namespace {

// Unit-weight binary prebins from (events, non-events) counts.
PrebinStats binaryPrebins(const std::vector<std::pair<int, int>>& counts) {
  PrebinStats s;
  for (const auto& [e, n] : counts) {
    s.rows.push_back(e + n);
    s.events.push_back(e);
    s.nonevents.push_back(n);
    s.weight.push_back(e + n);
  }
  return s;
}

GroupingConstraints with(Trend trend, std::vector<int> forcedCuts = {}) {
  GroupingConstraints c;
  c.trend = trend;
  c.forcedCuts = std::move(forcedCuts);
  return c;
}

struct Case {
  const char* name;
  std::vector<std::pair<int, int>> counts;
  GroupingConstraints constraints;
  std::vector<int> cuts;
  Trend trend;
  std::vector<Constraint> relaxed;
};

// With distinct rates, keeping every prebin apart gives the greatest IV, so
// the expected cuts follow from which partitions the constraints leave.
TEST(GroupingConstraints, HandDerivedGroupings) {
  GroupingConstraints minSize = with(Trend::None);
  minSize.minBinSize = 10;
  GroupingConstraints minNonevent = with(Trend::None);
  minNonevent.minBinNNonevent = 5.0;
  GroupingConstraints sizeWindow = with(Trend::None);
  sizeWindow.minBinSize = 15;
  sizeWindow.maxBinSize = 15;
  GroupingConstraints tooSmall = with(Trend::None);
  tooSmall.maxBinSize = 5;
  GroupingConstraints tooManyEvents = with(Trend::Ascending);
  tooManyEvents.minBinNEvent = 7.0;
  GroupingConstraints twoBins = with(Trend::None, {1, 2});
  twoBins.maxBins = 2;

  const Case cases[] = {
      {"peak turning at the last group",
       {{1, 9}, {2, 8}, {3, 7}},
       with(Trend::Peak),
       {1, 2},
       Trend::Peak,
       {}},
      {"peak turning at the first group",
       {{3, 7}, {2, 8}, {1, 9}},
       with(Trend::Peak),
       {1, 2},
       Trend::Peak,
       {}},
      {"valley turning at the last group",
       {{3, 7}, {2, 8}, {1, 9}},
       with(Trend::Valley),
       {1, 2},
       Trend::Valley,
       {}},
      {"valley turning at the first group",
       {{1, 9}, {2, 8}, {3, 7}},
       with(Trend::Valley),
       {1, 2},
       Trend::Valley,
       {}},
      // Down then up: a peak must merge the middle prebin into one side; both
      // sides are the same prebin, so the tie goes to the leftmost cut.
      {"peak refuses a valley, tie to the leftmost cut",
       {{3, 7}, {1, 9}, {3, 7}},
       with(Trend::Peak),
       {1},
       Trend::Peak,
       {}},
      {"valley refuses a peak",
       {{1, 9}, {3, 7}, {1, 9}},
       with(Trend::Valley),
       {1},
       Trend::Valley,
       {}},
      // Rates 0.25, 0.25, 0.75: merging the equal pair loses no IV, so it ties
      // with keeping all three apart and the fewer bins win, trend or not.
      {"equal rates are no ascending step",
       {{1, 3}, {2, 6}, {3, 1}},
       with(Trend::Ascending),
       {2},
       Trend::Ascending,
       {}},
      {"equal rates merge without a trend",
       {{1, 3}, {2, 6}, {3, 1}},
       with(Trend::None),
       {2},
       Trend::None,
       {}},
      {"descending leaves one bin",
       {{1, 3}, {2, 6}, {3, 1}},
       with(Trend::Descending),
       {},
       Trend::Descending,
       {}},
      {"auto takes the feasible better direction",
       {{1, 3}, {2, 6}, {3, 1}},
       with(Trend::Auto),
       {2},
       Trend::Ascending,
       {}},
      {"auto on a falling column",
       {{3, 1}, {2, 6}, {1, 3}},
       with(Trend::Auto),
       {1},
       Trend::Descending,
       {}},
      // Every rate equal: every partition ties at IV 0; the forced cuts stay.
      {"forced cuts stay when merging costs nothing",
       {{1, 3}, {2, 6}, {1, 3}},
       with(Trend::None, {1}),
       {1},
       Trend::None,
       {}},
      {"two forced cuts",
       {{1, 3}, {2, 6}, {1, 3}},
       with(Trend::Ascending, {2, 1}),
       {1, 2},
       Trend::None,
       {Constraint::MonotonicTrend}},
      {"min_bin_size merges the two small prebins",
       {{1, 4}, {2, 3}, {6, 4}},
       minSize,
       {2},
       Trend::None,
       {}},
      {"min_bin_n_nonevent merges the first prebin",
       {{1, 1}, {1, 9}, {5, 5}},
       minNonevent,
       {2},
       Trend::None,
       {}},
      // Relaxed, in order: each the first that cannot hold with those before it.
      {"forced cut against the trend",
       {{3, 7}, {1, 9}},
       with(Trend::Ascending, {1}),
       {1},
       Trend::None,
       {Constraint::MonotonicTrend}},
      {"max_bins below the forced groups",
       {{1, 9}, {2, 8}, {3, 7}},
       twoBins,
       {1, 2},
       Trend::None,
       {Constraint::MaxBins}},
      {"a prebin above max_bin_size",
       {{1, 9}, {2, 8}},
       tooSmall,
       {1},
       Trend::None,
       {Constraint::MaxBinSize}},
      {"min and max bin size leave no window",
       {{1, 9}, {2, 8}},
       sizeWindow,
       {},
       Trend::None,
       {Constraint::MaxBinSize}},
      {"more events asked than the column holds",
       {{1, 9}, {2, 8}, {3, 7}},
       tooManyEvents,
       {1, 2},
       Trend::Ascending,
       {Constraint::MinBinNEvent}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PrebinStats stats = binaryPrebins(c.counts);
    const InformationValueCost cost(stats.events, stats.nonevents);
    const GroupingResult result = groupPrebins(stats, cost, c.constraints);
    EXPECT_EQ(result.cuts, c.cuts);
    EXPECT_EQ(result.trend, c.trend);
    EXPECT_EQ(result.relaxed, c.relaxed);
  }
}

TEST(GroupingConstraints, WeightlessPrebinHasNoRateAndJoinsANeighbourUnderATrend) {
  PrebinStats stats = binaryPrebins({{1, 9}, {0, 0}, {3, 7}});
  stats.rows[1] = 4;  // rows of weight zero
  const InformationValueCost cost(stats.events, stats.nonevents);
  // Either neighbour gives the same IV: the leftmost cut wins.
  const GroupingResult result = groupPrebins(stats, cost, with(Trend::Ascending));
  EXPECT_EQ(result.cuts, std::vector<int>{1});
  EXPECT_TRUE(result.feasible());
}

TEST(GroupingConstraints, AColumnWithoutSignalIsOneBin) {
  // Rate 0.1 in every prebin, scaled by weights that leave the rates and the
  // IVs a rounding away from equal: no partition beats one bin by more.
  PrebinStats stats = binaryPrebins({{1, 9}, {1, 9}, {1, 9}});
  const double scale[] = {0.1, 0.3, 0.7};
  for (int i = 0; i < 3; ++i) {
    stats.events[i] *= scale[i];
    stats.nonevents[i] *= scale[i];
    stats.weight[i] *= scale[i];
  }
  const InformationValueCost cost(stats.events, stats.nonevents);
  EXPECT_EQ(groupPrebins(stats, cost, with(Trend::None)).cuts, std::vector<int>{});
}

TEST(GroupingConstraints, MeanTargetTrendForRegression) {
  // One row each with targets 1, 1, 2: equal means are no strict step.
  PrebinStats stats;
  stats.rows = {1, 1, 1};
  stats.weight = {1, 1, 1};
  stats.sumWy = {1, 1, 2};
  const SquaredErrorCost cost(stats.weight, stats.sumWy, {1, 1, 4});
  EXPECT_EQ(groupPrebins(stats, cost, with(Trend::Ascending)).cuts, std::vector<int>{2});
  EXPECT_EQ(groupPrebins(stats, cost, with(Trend::Descending)).cuts, std::vector<int>{});
}

}  // namespace
