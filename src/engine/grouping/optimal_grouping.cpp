/*
 * Finds the best partition of the prebins under the user's constraints, relaxing those that cannot
 * be met. The outer loop first tests feasibility rule by rule, in the order of Constraint, and
 * starts over after each drop; only then does it solve for the optimum. A solve runs one dynamic
 * programme per candidate shape and picks among the results by loss, then by number of groups,
 * then by cuts. The group table is built once and serves every pass, while allowed losses and the
 * pair rule are rebuilt from the constraints still in force.
 */
#include "engine/grouping/optimal_grouping.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "engine/grouping/free_grouping_dp.hpp"
#include "engine/grouping/group_rules.hpp"
#include "engine/grouping/group_table.hpp"
#include "engine/grouping/grouping_validation.hpp"
#include "engine/grouping/paired_grouping_dp.hpp"
#include "engine/grouping/trend_grouping_dp.hpp"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The order matters: when two shapes tie on group count and cuts, the one listed first gives the
// result its trend.
std::vector<Trend> shapesOf(Trend trend) {
  if (trend == Trend::Auto) return {Trend::Ascending, Trend::Descending};
  if (trend == Trend::AutoShape) {
    return {Trend::Ascending, Trend::Descending, Trend::Peak, Trend::Valley};
  }
  return {trend};
}

bool turns(Trend shape) {
  return shape == Trend::Peak || shape == Trend::Valley;
}

// The optimal grouping under the constraints in force; none when infeasible.
std::optional<GroupingResult> solve(const GroupTable& table, const GroupCost& cost,
                                    const GroupingConstraints& constraints, ConstraintSet active,
                                    const PairRule& rule) {
  const int k = table.size();
  const std::vector<double> allowed = allowedLosses(table, constraints, active);
  // Without a limit in force k is enough, since k prebins cannot form more than k groups.
  const int maxBins = active.has(Constraint::MaxBins) ? *constraints.maxBins : k;
  const Trend trend = active.has(Constraint::MonotonicTrend) ? constraints.trend : Trend::None;
  const std::vector<Trend> shapes = shapesOf(trend);
  std::vector<std::unique_ptr<ShapeSolver>> solvers;
  std::vector<double> shapeOptimum;
  for (const Trend shape : shapes) {
    // Tested first because a rule on adjacent groups needs the paired solver for every shape,
    // Trend::None included.
    if (rule.active()) {
      solvers.push_back(std::make_unique<PairedGroupingDp>(table, allowed, TrendShape::of(shape),
                                                           maxBins, rule));
    } else if (shape == Trend::None) {
      solvers.push_back(std::make_unique<FreeGroupingDp>(k, allowed, maxBins));
    } else {
      solvers.push_back(
          std::make_unique<TrendGroupingDp>(table, allowed, TrendShape::of(shape), maxBins));
    }
    // Stays +inf when the shape has no feasible partition, which takes it out of the choice below.
    shapeOptimum.push_back(kInf);
    for (int b = 1; b <= solvers.back()->maxGroups(); ++b) {
      shapeOptimum.back() = std::min(shapeOptimum.back(), solvers.back()->best(b));
    }
  }
  // Which shapes may win: all, or for AutoShape the monotone ones unless a turn gains enough
  // more over one group than they do.
  std::vector<bool> eligible(shapes.size(), true);
  if (trend == Trend::AutoShape) {
    double monotone = kInf;
    double turned = kInf;
    for (size_t s = 0; s < shapes.size(); ++s) {
      double& least = turns(shapes[s]) ? turned : monotone;
      least = std::min(least, shapeOptimum[s]);
    }
    // Read from the full table, not from the allowed losses, so the baseline exists even when one
    // single group is forbidden.
    const double one = table.loss(0, k - 1);
    // With one group at -0.10 and the best monotone at -0.30, the gain to beat is 1.1 * 0.20 =
    // 0.22. A turned loss of -0.33 gains 0.23 and wins; -0.31 gains 0.21 and does not. If no
    // monotone partition exists, any feasible turn wins.
    const bool turn = turned < kInf && (monotone == kInf || one - turned > (1.0 + kTurnMargin) *
                                                                               (one - monotone));
    for (size_t s = 0; s < shapes.size(); ++s)
      eligible[s] = turns(shapes[s]) == turn;
  }
  double optimum = kInf;
  for (size_t s = 0; s < shapes.size(); ++s) {
    if (eligible[s]) optimum = std::min(optimum, shapeOptimum[s]);
  }
  if (optimum == kInf) return std::nullopt;

  // Fewest groups within the tie budget, then the leftmost cuts, then the first shape.
  const double budget = optimum + table.tieTolerance();
  GroupingResult result;
  int bestBins = std::numeric_limits<int>::max();
  for (size_t s = 0; s < solvers.size(); ++s) {
    if (!eligible[s]) continue;
    int b = 1;
    // Stops at the smallest count within the budget, not at the count with the least loss: if two
    // groups lose only 1e-13 more than three and the tolerance is 1e-12, two are taken.
    while (b <= solvers[s]->maxGroups() && !(solvers[s]->best(b) <= budget)) {
      ++b;
    }
    // An eligible shape may have no partition within the budget, as the optimum can belong to
    // another shape; its b then runs past maxGroups.
    if (b > solvers[s]->maxGroups() || b > bestBins) continue;
    std::vector<int> cuts = solvers[s]->cuts(b, budget);
    // At equal counts the vectors compare lexicographically, so cuts {2, 5} beat {3, 4}. Identical
    // cuts leave the earlier shape in place.
    if (b < bestBins || cuts < result.cuts) {
      bestBins = b;
      result.cuts = std::move(cuts);
      result.trend = shapes[s];
    }
  }
  // The loss is added up again over the chosen cuts, because within the tie budget it may differ
  // slightly from the optimum. Cuts {2, 5} with k = 7 give the groups 0..1, 2..4 and 5..6.
  double loss = 0.0;
  int start = 0;
  for (int i = 0; i <= static_cast<int>(result.cuts.size()); ++i) {
    const int end = i < static_cast<int>(result.cuts.size()) ? result.cuts[i] : k;
    loss += table.loss(start, end - 1);
    start = end;
  }
  result.objective = cost.objective(loss);
  return result;
}

// The first per-group rule in force that no partition can meet together with
// those before it.
std::optional<Constraint> firstInfeasibleRule(const GroupTable& table,
                                              const GroupingConstraints& constraints,
                                              ConstraintSet active) {
  for (const Constraint rule : {Constraint::MinBinSize, Constraint::MaxBinSize,
                                Constraint::MinBinNEvent, Constraint::MinBinNNonevent}) {
    if (!active.has(rule)) continue;
    // Each rule is tested together with the earlier ones still in force, so the blame falls on the
    // first rule that makes the set infeasible, not on a later one.
    if (fewestGroups(table, allowedLosses(table, constraints, active.upTo(rule))) < 0) return rule;
  }
  return std::nullopt;
}

// The result reflects the active set at the time of the call, so it has to be built again once a
// pair constraint is dropped.
PairRule pairRule(const PrebinStats& stats, const GroupingConstraints& constraints,
                  ConstraintSet active) {
  return PairRule(stats, constraints, active.has(Constraint::MaxPValue),
                  active.has(Constraint::MinEventRateDiff));
}

// Fewest groups that meet the per-group rules and the rules on adjacent groups in force; -1
// when none do.
int fewestGroupsUnder(const GroupTable& table, const GroupingConstraints& constraints,
                      ConstraintSet active, const PairRule& rule) {
  const std::vector<double> allowed = allowedLosses(table, constraints, active);
  if (!rule.active()) return fewestGroups(table, allowed);
  // The group limit is the number of prebins rather than maxBins, so the answer can exceed the
  // user's limit and the caller can compare the two.
  const PairedGroupingDp any(table, allowed, TrendShape::of(Trend::None), table.size(), rule);
  for (int b = 1; b <= any.maxGroups(); ++b) {
    if (any.best(b) < kInf) return b;
  }
  return -1;
}

// The first rule on adjacent groups in force that no partition meets together with the rules
// before it.
std::optional<Constraint> firstInfeasiblePairRule(const PrebinStats& stats,
                                                  const GroupTable& table,
                                                  const GroupingConstraints& constraints,
                                                  ConstraintSet active) {
  for (const Constraint rule : {Constraint::MaxPValue, Constraint::MinEventRateDiff}) {
    if (!active.has(rule)) continue;
    // The set leaves out the bin limit and the trend, which come later in Constraint, and for
    // MaxPValue also the rate difference. The pair rule is built from this same set so that both
    // agree.
    const ConstraintSet before = active.upTo(rule);
    if (fewestGroupsUnder(table, constraints, before, pairRule(stats, constraints, before)) < 0) {
      return rule;
    }
  }
  return std::nullopt;
}

}  // namespace

GroupingResult groupPrebins(const PrebinStats& stats, const GroupCost& cost,
                            const GroupingConstraints& constraints) {
  // Must come first: the table indexes the statistics by prebin and relies on the lengths checked
  // here.
  validateGroupingProblem(stats, cost, constraints);
  const GroupTable table(stats, cost);
  ConstraintSet active = ConstraintSet::given(constraints);
  std::vector<Constraint> relaxed;
  // A pass that does not return or throw drops one constraint, and none is added back, so the loop
  // ends.
  for (;;) {
    std::optional<Constraint> rule = firstInfeasibleRule(table, constraints, active);
    // The pair rules are tried only once the per-group rules can be met, which keeps the drops in
    // the order of Constraint.
    if (!rule) rule = firstInfeasiblePairRule(stats, table, constraints, active);
    if (rule) {
      active.drop(*rule);
      relaxed.push_back(*rule);
      continue;
    }
    const PairRule pairs = pairRule(stats, constraints, active);
    // Earlier checks have passed, so a partition exists and the count is not -1. The trend plays
    // no part here: a limit that holds without it is kept, and the trend gives way instead.
    if (active.has(Constraint::MaxBins) &&
        fewestGroupsUnder(table, constraints, active, pairs) > *constraints.maxBins) {
      active.drop(Constraint::MaxBins);
      relaxed.push_back(Constraint::MaxBins);
      continue;
    }
    if (auto result = solve(table, cost, constraints, active, pairs)) {
      // Moving the list out is fine because the function returns right after.
      result->relaxed = std::move(relaxed);
      return *result;
    }
    // Without a trend the rules above leave a feasible partition.
    if (!active.has(Constraint::MonotonicTrend)) {
      throw std::logic_error("groupPrebins: no partition although every rule is feasible");
    }
    // The next pass solves without a trend, and its result reports Trend::None.
    active.drop(Constraint::MonotonicTrend);
    relaxed.push_back(Constraint::MonotonicTrend);
  }
}
