// The arguments the grouping refuses, each named in the message.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "../../test_support.hpp"
#include "engine/grouping/class_impurity_cost.hpp"
#include "engine/grouping/information_value_cost.hpp"
#include "engine/grouping/optimal_grouping.hpp"
#include "engine/grouping/squared_error_cost.hpp"

namespace {

GroupingConstraints with(Trend trend, std::vector<int> forcedCuts = {}) {
  GroupingConstraints c;
  c.trend = trend;
  c.forcedCuts = std::move(forcedCuts);
  return c;
}

// Each case breaks one rule and leaves the other arguments valid, so the message can come from
// that rule alone. The comparison is on the whole text, so rewording a message in the engine means
// changing it here too.
TEST(GroupingArguments, RefusedArgumentsNameTheParameter) {
  PrebinStats binary;
  binary.rows = {10, 10};
  binary.weight = {10, 10};
  binary.events = {1, 2};
  binary.nonevents = {9, 8};
  const InformationValueCost iv(binary.events, binary.nonevents);
  // Neither events nor sumWy is filled, which makes this target neither binary nor regression, so
  // a trend has no rate to follow.
  PrebinStats multiclass;
  multiclass.rows = {2, 2};
  multiclass.weight = {2, 2};
  const ClassImpurityCost gini({1, 1, 2, 0}, 2, ClassImpurity::Gini);
  PrebinStats regression;
  regression.rows = {1, 1};
  regression.weight = {1, 1};
  regression.sumWy = {1, 2};
  const SquaredErrorCost se(regression.weight, regression.sumWy, {1, 4});
  // The cost was built from the valid counts, so the negative event is present in the stats only.
  PrebinStats negative = binary;
  negative.events[0] = -1.0;
  // Three prebins here against two in the binary stats.
  const InformationValueCost threePrebins({1, 1, 1}, {1, 1, 1});

  GroupingConstraints eventsOnRegression;
  eventsOnRegression.minBinNEvent = 1.0;
  GroupingConstraints noBins;
  noBins.maxBins = 0;
  // Stats and costs are held by pointer, so the locals above must outlive the table.
  struct Refusal {
    const PrebinStats* stats;
    const GroupCost* cost;
    GroupingConstraints constraints;
    const char* message;
  };
  // With k = 2 the only legal forced cut is 1; the cases try 2 and 0, one step outside the range
  // on either side.
  const Refusal refusals[] = {
      {&multiclass, &gini, with(Trend::Ascending),
       "monotonic_trend needs a binary or regression target"},
      {&regression, &se, eventsOnRegression, "min_bin_n_event needs a binary target"},
      {&binary, &iv, with(Trend::None, {2}),
       "user_splits: a forced cut must fall between two prebins (1 <= cut < k)"},
      {&binary, &iv, with(Trend::None, {0}),
       "user_splits: a forced cut must fall between two prebins (1 <= cut < k)"},
      {&binary, &iv, noBins, "max_bins must be at least 1"},
      {&negative, &iv, with(Trend::None), "events must be finite and non-negative"},
      {&binary, &threePrebins, with(Trend::None),
       "prebins: the cost covers another number of prebins"},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(messageOf([&] { groupPrebins(*r.stats, *r.cost, r.constraints); }), r.message);
  }
}

}  // namespace
