/*
 * Finds the best grouping of consecutive prebins by exhaustive search, to give an answer that a
 * faster method can be compared with. bruteForceGrouping turns each bit mask into a list of cuts,
 * drops the lists that meetsConstraints rejects, prices the others with partitionLoss and then
 * settles near-ties. A cut is the index of the first prebin of a new group, so cuts ascend and lie
 * between 1 and k - 1. Sums are taken afresh for each partition, with no running totals carried
 * from one to the next.
 */
#pragma once

// Reference for the grouping: every one of the 2^(k-1) partitions, checked
// against every constraint from the prebin statistics directly.

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "engine/grouping/grouping_problem.hpp"
#include "engine/grouping/significance.hpp"

using GroupLoss = std::function<double(int first, int last)>;
// What a group predicts when a trend follows something other than its mean (absolute error:
// the median); empty for the event rate or the mean.
using GroupValue = std::function<double(int first, int last)>;

// Event rate or mean target of every group, each summed from its first prebin on, or `value`.
inline std::vector<double> groupRates(const PrebinStats& stats, const std::vector<int>& cuts,
                                      const GroupValue& value = nullptr) {
  std::vector<double> rates;
  // There is one group more than there are cuts, and the last one ends at the last prebin: cuts
  // {2, 3} over 5 prebins give [0, 2), [2, 3) and [3, 5). No cuts give a single group.
  int start = 0;
  for (size_t g = 0; g <= cuts.size(); ++g) {
    const int end = g < cuts.size() ? cuts[g] : stats.size();
    if (value) {
      // The callbacks take an inclusive last prebin, while end is exclusive.
      rates.push_back(value(start, end - 1));
      start = end;
      continue;
    }
    double num = 0.0;
    double den = 0.0;
    for (int i = start; i < end; ++i) {
      if (stats.binary()) {
        num += stats.events[i];
        den += stats.nonevents[i];
      } else {
        num += stats.sumWy[i];
        den += stats.weight[i];
      }
    }
    // A group without weight gives 0 / 0, a NaN that followsTrend refuses.
    rates.push_back(stats.binary() ? num / (num + den) : num / den);
    start = end;
  }
  return rates;
}

inline bool followsTrend(const std::vector<double>& rates, Trend trend) {
  // This has to come first: a lone group is never compared with a neighbour, so its NaN would
  // otherwise pass as a trend.
  for (const double r : rates) {
    if (std::isnan(r)) return false;
  }
  // Looks at groups from up to but not including to; a range of one group holds in both
  // directions. Equal neighbours break the trend.
  auto strictly = [&](size_t from, size_t to, bool up) {
    for (size_t g = from + 1; g < to; ++g) {
      if (up ? !(rates[g] > rates[g - 1]) : !(rates[g] < rates[g - 1])) return false;
    }
    return true;
  };
  const size_t m = rates.size();
  switch (trend) {
    case Trend::Ascending:
      return strictly(0, m, true);
    case Trend::Descending:
      return strictly(0, m, false);
    case Trend::Auto:
      return strictly(0, m, true) || strictly(0, m, false);
    case Trend::Peak:
    case Trend::Valley:
      // The turning group belongs to both halves. Rates 0.1, 0.4, 0.2 form a peak with turn = 1:
      // groups 0 to 1 rise and 1 to 2 fall. A purely rising or falling sequence also passes, with
      // the turn at one end.
      for (size_t turn = 0; turn < m; ++turn) {
        const bool up = trend == Trend::Peak;
        if (strictly(0, turn + 1, up) && strictly(turn, m, !up)) return true;
      }
      return false;
    default:
      return true;
  }
}

// Whether every two adjacent groups differ as max_pvalue and min_event_rate_diff ask, each
// group's sums taken prebin by prebin.
inline bool adjacentGroupsDiffer(const PrebinStats& stats, const GroupingConstraints& c,
                                 const std::vector<int>& cuts) {
  std::vector<std::vector<double>> sums;  // weight, events or sum of w*y, sum of w*y*y
  int start = 0;
  for (size_t g = 0; g <= cuts.size(); ++g) {
    const int end = g < cuts.size() ? cuts[g] : stats.size();
    double w = 0.0, a = 0.0, b = 0.0;
    for (int i = start; i < end; ++i) {
      if (stats.binary()) {
        a += stats.events[i];
        w += stats.events[i] + stats.nonevents[i];
      } else {
        w += stats.weight[i];
        a += stats.sumWy[i];
        b += stats.sumWyy[i];
      }
    }
    sums.push_back({w, a, b});
    start = end;
  }
  for (size_t g = 1; g < sums.size(); ++g) {
    const auto& x = sums[g - 1];
    const auto& y = sums[g];
    // Written as a negated >= so that a NaN from a weightless group is rejected too. Rates 0.30
    // and 0.25 with a minimum of 0.1 fail, since they differ by only 0.05. For a continuous target
    // the same quotient is the mean.
    if (c.minEventRateDiff && !(std::fabs(x[1] / x[0] - y[1] / y[0]) >= *c.minEventRateDiff)) {
      return false;
    }
    if (c.maxPValue) {
      const double p = stats.binary() ? twoProportionPValue(x[1], x[0], y[1], y[0])
                                      : welchPValue(x[0], x[1], x[2], y[0], y[1], y[2]);
      if (!(p <= *c.maxPValue)) return false;
    }
  }
  return true;
}

inline bool meetsConstraints(const PrebinStats& stats, const GroupingConstraints& c,
                             const std::vector<int>& cuts, const GroupValue& value = nullptr) {
  // Both tests concern pairs of neighbours, so a single group passes them with nothing to compare.
  if ((c.maxPValue || c.minEventRateDiff) && !adjacentGroupsDiffer(stats, c, cuts)) return false;
  for (const int cut : c.forcedCuts) {
    if (std::find(cuts.begin(), cuts.end(), cut) == cuts.end()) return false;
  }
  if (c.maxBins && static_cast<int>(cuts.size()) + 1 > *c.maxBins) return false;
  int start = 0;
  for (size_t g = 0; g <= cuts.size(); ++g) {
    const int end = g < cuts.size() ? cuts[g] : stats.size();
    std::int64_t rows = 0;
    double events = 0.0;
    double nonevents = 0.0;
    for (int i = start; i < end; ++i) {
      rows += stats.rows[i];
      if (stats.binary()) {
        events += stats.events[i];
        nonevents += stats.nonevents[i];
      }
    }
    // The size limits count rows, whatever their weights, while the event limits compare the sums
    // in the statistics. All four limits are inclusive.
    if (c.minBinSize && rows < *c.minBinSize) return false;
    if (c.maxBinSize && rows > *c.maxBinSize) return false;
    if (c.minBinNEvent && events < *c.minBinNEvent) return false;
    if (c.minBinNNonevent && nonevents < *c.minBinNNonevent) return false;
    start = end;
  }
  // Without a trend the rates are not computed at all, so a group whose rate would be NaN remains
  // allowed.
  return c.trend == Trend::None || followsTrend(groupRates(stats, cuts, value), c.trend);
}

inline double partitionLoss(const GroupLoss& loss, int k, const std::vector<int>& cuts) {
  double total = 0.0;
  int start = 0;
  for (size_t g = 0; g <= cuts.size(); ++g) {
    const int end = g < cuts.size() ? cuts[g] : k;
    total += loss(start, end - 1);
    start = end;
  }
  return total;
}

// floor: 1 for IV, which has no unit; 0 for impurities.
inline double referenceTieScale(const GroupLoss& loss, int k, double floor) {
  double separate = 0.0;
  for (int i = 0; i < k; ++i) {
    separate += loss(i, i);
  }
  // Absolute values are needed because information value losses are negative. Taking the merged
  // loss as well keeps the scale above zero when each prebin alone has no loss but together they
  // do.
  return std::max({std::fabs(separate), std::fabs(loss(0, k - 1)), floor});
}

struct ReferenceGrouping {
  bool feasible = false;
  std::vector<int> cuts;
  double loss = 0.0;
  Trend trend = Trend::None;
};

// The least loss; within 1e-12 of the scale, the fewest groups, then the
// lexicographically smallest cuts; Auto reads Ascending when both hold.
inline ReferenceGrouping bruteForceGrouping(const PrebinStats& stats, const GroupLoss& loss,
                                            const GroupingConstraints& c, double scaleFloor,
                                            const GroupValue& value = nullptr) {
  const int k = stats.size();
  std::vector<std::vector<int>> feasible;
  std::vector<double> losses;
  // Bit b - 1 set means a cut before prebin b: with k = 4, mask 5 gives cuts {1, 3}, that is
  // groups {0}, {1, 2} and {3}. Needs k of at least 1 and at most 32 for the shift, and the work
  // doubles with each prebin.
  for (unsigned mask = 0; mask < (1u << (k - 1)); ++mask) {
    std::vector<int> cuts;
    for (int b = 1; b < k; ++b) {
      if (mask & (1u << (b - 1))) cuts.push_back(b);
    }
    if (!meetsConstraints(stats, c, cuts, value)) continue;
    losses.push_back(partitionLoss(loss, k, cuts));
    feasible.push_back(std::move(cuts));
  }
  ReferenceGrouping best;
  if (feasible.empty()) return best;
  const double optimum = *std::min_element(losses.begin(), losses.end());
  // The optimum is that of the feasible partitions only. With an optimum of 10 and a scale of 50,
  // losses up to 10 + 5e-11 count as tied.
  const double budget = optimum + 1e-12 * referenceTieScale(loss, k, scaleFloor);
  for (size_t p = 0; p < feasible.size(); ++p) {
    if (!(losses[p] <= budget)) continue;
    // Comparing the vectors is lexicographic, so {1, 3} wins over {2, 3}. The loss kept is the
    // winner's own, which may lie slightly above the optimum.
    const bool better = !best.feasible || feasible[p].size() < best.cuts.size() ||
                        (feasible[p].size() == best.cuts.size() && feasible[p] < best.cuts);
    if (better) {
      best = {true, feasible[p], losses[p], c.trend};
    }
  }
  if (c.trend == Trend::Auto) {
    best.trend = followsTrend(groupRates(stats, best.cuts, value), Trend::Ascending)
                     ? Trend::Ascending
                     : Trend::Descending;
  }
  return best;
}
