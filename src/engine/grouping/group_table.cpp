/*
 * Computes the figures of every contiguous group by growing it one prebin at a time from a fixed
 * first prebin, so all groups together take O(k^2) steps. The losses come from the cost, the
 * counts and rates from running sums, and all of them share the triangle's indexing.
 */
#include "engine/grouping/group_table.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

GroupTable::GroupTable(const PrebinStats& stats, const GroupCost& cost)
    : k(stats.size()), scaleFloor(cost.scaleFloor()), tri(stats.size()) {
  const size_t cells = tri.size();
  losses.resize(cells);
  rates.assign(cells, std::numeric_limits<double>::quiet_NaN());
  rowCounts.resize(cells);
  if (stats.binary()) {
    eventWeights.resize(cells);
    noneventWeights.resize(cells);
  }
  for (int first = 0; first < k; ++first) {
    const size_t row = tri.rowStart(first);
    // The cost writes k - first values straight into the row, which relies on groups with the same
    // first prebin lying side by side in order of their last.
    cost.lossesFrom(first, losses.data() + row);
    std::int64_t n = 0;
    double w = 0.0;
    double e = 0.0;
    double ne = 0.0;
    double wy = 0.0;
    for (int last = first; last < k; ++last) {
      const size_t at = row + (last - first);
      n += stats.rows[last];
      rowCounts[at] = n;
      if (stats.binary()) {
        e += stats.events[last];
        ne += stats.nonevents[last];
        eventWeights[at] = e;
        noneventWeights[at] = ne;
        // 0/0 is NaN: a weightless group has no rate.
        rates[at] = e / (e + ne);
      } else if (stats.regression()) {
        w += stats.weight[last];
        wy += stats.sumWy[last];
        rates[at] = wy / w;
      }
    }
    // Must follow the loop, so that a cost with its own trend value overwrites the means. The base
    // version writes nothing and the means stay.
    cost.trendValuesFrom(first, rates.data() + row);
  }
}

double GroupTable::tieTolerance() const {
  double separate = 0.0;
  for (int i = 0; i < k; ++i) {
    separate += loss(i, i);
  }
  return 1e-12 * std::max({std::fabs(separate), std::fabs(loss(0, k - 1)), scaleFloor});
}
