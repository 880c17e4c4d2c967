/*
 * Tabulates, for growing group counts, the least loss of covering the prebins from some start to
 * the end, then walks the tables forward to recover the cuts. A layer puts one group in front of
 * the suffixes of the layer before, trying each end of the next group that follow() permits. Both
 * passes go through follow(), which joins the pair rule with the trend's phases, so the walk meets
 * the same transitions the tables were built from.
 */
#include "engine/grouping/paired_grouping_dp.hpp"

#include "engine/grouping/budget_choice.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
}

PairedGroupingDp::PairedGroupingDp(const GroupTable& groupTable,
                                   const std::vector<double>& allowed, TrendShape trendShape,
                                   int maxBins, const PairRule& pairRule)
    : k(groupTable.size()), shape(trendShape), table(groupTable), rule(pairRule), usable(allowed) {
  const PackedTriangle& tri = table.triangle();
  if (shape.trend != Trend::None) {
    for (int i = 0; i < k; ++i) {
      for (int j = i; j < k; ++j) {
        // follow() would read a NaN rate as a Down step, since NaN != x is true and NaN > x is
        // false, so these groups are shut out here.
        if (std::isnan(table.rate(i, j))) usable[tri.index(i, j)] = kInf;
      }
    }
  }
  const size_t cells = tri.size();
  const int limit = std::min(maxBins, k);
  layers.emplace_back();
  // One group: the suffix's last, whatever phase it is entered in.
  std::vector<double> one(static_cast<size_t>(shape.phases) * cells, kInf);
  bool any = false;
  for (int i = 0; i < k; ++i) {
    for (int ph = 0; ph < shape.phases; ++ph) {
      one[ph * cells + tri.index(i, k - 1)] = usable[tri.index(i, k - 1)];
    }
    any = any || usable[tri.index(i, k - 1)] < kInf;
  }
  layers.push_back(std::move(one));
  // A suffix of b groups contains one of b - 1, so an all-infinite layer ends the search; it is
  // still pushed, and best() gives +inf for it.
  for (int b = 2; b <= limit && any; ++b) {
    std::vector<double> layer(static_cast<size_t>(shape.phases) * cells, kInf);
    any = false;
    for (int i = 0; i < k; ++i) {
      for (int j = i; j + 1 < k; ++j) {
        const double own = usable[tri.index(i, j)];
        if (own == kInf) continue;
        for (int ph = 0; ph < shape.phases; ++ph) {
          double least = kInf;
          for (int m = j + 1; m < k; ++m) {
            const int next = follow(i, j, ph, m);
            if (next >= 0) least = std::min(least, at(b - 1, next, j + 1, m));
          }
          // The group's loss first, then the rest: the order cuts() replays.
          const double total = own + least;
          layer[ph * cells + tri.index(i, j)] = total;
          any = any || total < kInf;
        }
      }
    }
    layers.push_back(std::move(layer));
  }
}

int PairedGroupingDp::follow(int i, int j, int ph, int m) const {
  if (!rule.allows(i, j, m)) return -1;
  if (shape.trend == Trend::None) return 0;
  const double from = table.rate(i, j);
  const double to = table.rate(j + 1, m);
  if (!(to != from)) return -1;  // an equal rate is no step
  // Under Peak, rates 0.1, 0.3, 0.2 pass through phases 0, 0, 1; a later rise gives kForbidden,
  // the same -1 as a refused pair.
  return shape.next[ph][to > from ? TrendShape::Up : TrendShape::Down];
}

double PairedGroupingDp::at(int b, int ph, int i, int j) const {
  return layers[b][ph * table.triangle().size() + table.triangle().index(i, j)];
}

double PairedGroupingDp::best(int b) const {
  double least = kInf;
  for (int j = 0; j < k; ++j) {
    // A whole partition starts at prebin 0 in phase 0, so the other cells are not candidates.
    least = std::min(least, at(b, 0, 0, j));
  }
  return least;
}

std::vector<int> PairedGroupingDp::cuts(int b, double budget) const {
  std::vector<int> result;
  double spent = 0.0;
  int start = 0;
  int prevFirst = -1;
  int phase = 0;
  for (int groups = b; groups >= 1; --groups) {
    BudgetChoice choice(budget);
    // Leaves a prebin for each group still to come: with k = 5 and groups = 3 the end is at most
    // 2, keeping prebins 3 and 4.
    const int lastEnd = groups == 1 ? k - 1 : k - groups;
    for (int j = groups == 1 ? k - 1 : start; j <= lastEnd; ++j) {
      const int ph = prevFirst < 0 ? 0 : follow(prevFirst, start - 1, phase, j);
      // at() already includes the loss of the group on offer, so spent covers only the groups
      // before it.
      if (ph >= 0 && choice.offer(j, ph, spent + at(groups, ph, start, j))) break;
    }
    const int chosen = choice.chosen();
    spent += usable[table.triangle().index(start, chosen)];
    prevFirst = start;
    phase = choice.phase();
    start = chosen + 1;
    if (groups > 1) result.push_back(start);
  }
  return result;
}
