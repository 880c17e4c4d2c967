// The grouping against an exhaustive search over every partition, for every
// objective and random mixes of every constraint, including mixes no
// partition meets.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "brute_force_grouping.hpp"
#include "engine/grouping/optimal_grouping.hpp"
#include "grouping_instances.hpp"
#include "reference_relaxation.hpp"

namespace {

// Class impurity targets have several classes and no single rate to order, so trends apply to the
// other objectives only.
bool orderedTarget(Objective o) {
  return o != Objective::Gini && o != Objective::Entropy;
}

// Each constraint is drawn with chance one in three, independently of the others, so clashes do
// occur. With 100 rows, a share of 0.5 gives a minimum size of 50 and a share of 0.125 a maximum
// of 26, which no group can meet together. The draws share one generator, so adding or reordering
// one changes the later constraints for the same seed.
GroupingConstraints randomConstraints(const GroupingInstance& inst, Trend trend,
                                      std::mt19937_64& rng) {
  const PrebinStats& s = inst.stats;
  const int k = s.size();
  std::int64_t rows = 0;
  double events = 0.0, nonevents = 0.0;
  for (int i = 0; i < k; ++i) {
    rows += s.rows[i];
    if (s.binary()) {
      events += s.events[i];
      nonevents += s.nonevents[i];
    }
  }
  auto coin = [&] { return rng() % 3 == 0; };
  std::uniform_real_distribution<double> share(0.0, 0.6);
  GroupingConstraints c;
  c.trend = trend;
  if (coin()) c.minBinSize = static_cast<std::int64_t>(share(rng) * rows);
  // The maximum is at least 1 and can exceed the total row count, in which case it restricts
  // nothing.
  if (coin()) c.maxBinSize = 1 + static_cast<std::int64_t>(2.0 * share(rng) * rows);
  if (s.binary() && coin()) c.minBinNEvent = share(rng) * events;
  if (s.binary() && coin()) c.minBinNNonevent = share(rng) * nonevents;
  if ((s.binary() || s.regression()) && coin()) {
    c.maxPValue = std::vector<double>{0.01, 0.2, 0.5, 0.9}[rng() % 4];
  }
  if (s.binary() && coin()) c.minEventRateDiff = std::vector<double>{0.01, 0.05, 0.15}[rng() % 3];
  if (coin()) c.maxBins = 1 + static_cast<int>(rng() % k);
  // A cut lies in 1..k-1, so one prebin has none to offer and the modulo would be by zero. Two
  // draws may repeat a cut or come in falling order, and the engine has to accept both.
  if (k > 1 && coin()) {
    for (int n = 1 + static_cast<int>(rng() % 2); n > 0; --n) {
      c.forcedCuts.push_back(1 + static_cast<int>(rng() % (k - 1)));
    }
  }
  return c;
}

// Lists only the constraints that are set, so a failing case can be read from its trace.
std::string describe(const GroupingInstance& inst, const GroupingConstraints& c, int seed) {
  std::string text = "seed " + std::to_string(seed) + " k " + std::to_string(inst.stats.size()) +
                     " trend " + trendName(c.trend);
  if (c.minBinSize) text += " min_size " + std::to_string(*c.minBinSize);
  if (c.maxBinSize) text += " max_size " + std::to_string(*c.maxBinSize);
  if (c.minBinNEvent) text += " min_event " + std::to_string(*c.minBinNEvent);
  if (c.minBinNNonevent) text += " min_nonevent " + std::to_string(*c.minBinNNonevent);
  if (c.maxBins) text += " max_bins " + std::to_string(*c.maxBins);
  if (c.maxPValue) text += " max_pvalue " + std::to_string(*c.maxPValue);
  if (c.minEventRateDiff) text += " min_rate_diff " + std::to_string(*c.minEventRateDiff);
  for (const int cut : c.forcedCuts) {
    text += " forced " + std::to_string(cut);
  }
  return text;
}

class GroupingOptimality : public ::testing::TestWithParam<Objective> {};

// Compares the relaxed constraints, cuts, trend and objective with the reference for 600 seeds per
// objective. With at most 12 prebins there are at most 2^11 = 2048 partitions to try, which keeps
// the search affordable.
TEST_P(GroupingOptimality, MatchesExhaustiveSearchUnderEveryConstraintMix) {
  const Objective objective = GetParam();
  const std::vector<Trend> trends =
      orderedTarget(objective)
          ? std::vector<Trend>{Trend::None, Trend::Ascending, Trend::Descending,
                               Trend::Auto, Trend::Peak,      Trend::Valley}
          : std::vector<Trend>{Trend::None};
  int relaxedCases = 0;
  for (int seed = 0; seed < 600; ++seed) {
    // The factor 1000 exceeds the 600 seeds, so no two objectives share a generator seed.
    std::mt19937_64 rng(1000 * static_cast<int>(objective) + seed);
    const int k = 1 + static_cast<int>(rng() % 12);
    const GroupingInstance inst = randomInstance(objective, k, rng);
    const Trend trend = trends[seed % trends.size()];
    const GroupingConstraints given = randomConstraints(inst, trend, rng);
    SCOPED_TRACE(describe(inst, given, seed));

    // The reference edits its argument, so it works on a copy. The engine receives the original
    // constraints and must find the relaxation by itself.
    GroupingConstraints kept = given;
    const GroupValue value = inst.trendValue();
    const std::vector<Constraint> dropped = referenceRelaxation(inst.stats, kept, value);
    const GroupLoss loss = [&](int first, int last) { return inst.directLoss(first, last); };
    // This search uses the real losses and the constraints that survived, unlike the feasibility
    // checks during relaxation.
    const ReferenceGrouping expected =
        bruteForceGrouping(inst.stats, loss, kept, inst.scaleFloor(), value);
    ASSERT_TRUE(expected.feasible);

    const GroupingResult result = groupPrebins(inst.stats, *inst.cost, given);
    EXPECT_EQ(result.relaxed, dropped);
    EXPECT_EQ(result.cuts, expected.cuts);
    EXPECT_EQ(result.trend, expected.trend);
    EXPECT_TRUE(meetsConstraints(inst.stats, kept, result.cuts, value));
    // The allowed error grows with the size of the losses, and the tie scale keeps it usable when
    // the expected loss is near zero.
    const double scale =
        std::max(std::fabs(expected.loss), referenceTieScale(loss, k, inst.scaleFloor()));
    EXPECT_LE(std::fabs(inst.cost->objective(expected.loss) - result.objective), 1e-12 * scale);
    relaxedCases += !dropped.empty();
  }
  // The mixes reach past what can be met, so relaxation is exercised too.
  EXPECT_GT(relaxedCases, 0);
}

// auto_shape is the best monotone grouping unless the best peak or valley gains kTurnMargin
// more over one group; either way it is that shape's own optimum.
TEST_P(GroupingOptimality, AutoShapeTurnsOnlyWhenTheTurnGainsEnoughMore) {
  const Objective objective = GetParam();
  if (!orderedTarget(objective)) return;
  int turnedCases = 0;
  for (int seed = 0; seed < 300; ++seed) {
    std::mt19937_64 rng(77 + 1000 * static_cast<int>(objective) + seed);
    const int k = 2 + static_cast<int>(rng() % 10);
    const GroupingInstance inst = randomInstance(objective, k, rng);
    GroupingConstraints c;
    if (rng() % 2) c.maxBins = 2 + static_cast<int>(rng() % 4);
    SCOPED_TRACE("seed " + std::to_string(seed) + " k " + std::to_string(k));
    // A loss is minimised; an objective such as IV is its negation.
    const double sign = inst.cost->objective(1.0);
    double least[4];
    const Trend shapes[] = {Trend::Ascending, Trend::Descending, Trend::Peak, Trend::Valley};
    bool relaxed = false;
    for (int s = 0; s < 4; ++s) {
      c.trend = shapes[s];
      const GroupingResult r = groupPrebins(inst.stats, *inst.cost, c);
      relaxed = relaxed || !r.relaxed.empty();
      least[s] = sign * r.objective;
    }
    // A relaxed run may have given up its trend, and its objective would then not be the optimum
    // of that shape.
    if (relaxed) continue;
    const double one = inst.directLoss(0, k - 1);
    const double monotone = std::min(least[0], least[1]);
    const double turned = std::min(least[2], least[3]);
    // Both gains are measured against a single group. With one = 10, monotone = 6 and turned = 5
    // the gains are 4 and 5, so edge is positive only if kTurnMargin is below 0.25.
    const double edge = (one - turned) - (1.0 + kTurnMargin) * (one - monotone);
    if (std::fabs(edge) <= 1e-9 * (std::fabs(one) + 1.0)) continue;  // too close to call
    c.trend = Trend::AutoShape;
    const GroupingResult result = groupPrebins(inst.stats, *inst.cost, c);
    const bool turn = result.trend == Trend::Peak || result.trend == Trend::Valley;
    // The returned trend shows which family was chosen; the objective is then checked against the
    // best of that family, not the lower of the two.
    EXPECT_EQ(turn, edge > 0);
    const double expected = turn ? turned : monotone;
    EXPECT_NEAR(sign * result.objective, expected, 1e-9 * (std::fabs(expected) + 1.0));
    turnedCases += turn;
  }
  // Guards against a vacuous pass in which no instance ever took a turn.
  EXPECT_GT(turnedCases, 0);
}

// The array is indexed by the enum value, so it must follow the order of Objective. GoogleTest
// requires these names to be unique and free of spaces and punctuation.
std::string objectiveName(const ::testing::TestParamInfo<Objective>& info) {
  static const char* const names[] = {"InformationValue", "Gini", "Entropy", "SquaredError",
                                      "AbsoluteError"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Objectives, GroupingOptimality,
                         ::testing::Values(Objective::InformationValue, Objective::Gini,
                                           Objective::Entropy, Objective::SquaredError,
                                           Objective::AbsoluteError),
                         objectiveName);

}  // namespace
