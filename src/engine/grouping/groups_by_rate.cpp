/*
 * Lists each usable group twice, once under its first prebin and once under its last, then sorts
 * every list by rate. Rate and loss are copied into the entries, so readers need not go back to
 * the table.
 */
#include "engine/grouping/groups_by_rate.hpp"

#include <algorithm>
#include <limits>

GroupsByRate::GroupsByRate(const GroupTable& table, const std::vector<double>& usable) {
  const int k = table.size();
  starts.assign(k, {});
  ends.assign(k, {});
  for (int first = 0; first < k; ++first) {
    for (int last = first; last < k; ++last) {
      const double loss = usable[table.triangle().index(first, last)];
      if (loss == std::numeric_limits<double>::infinity()) continue;
      const double rate = table.rate(first, last);
      starts[first].push_back({last, rate, loss});
      // The outer loop climbs through first, so this list too starts out in prebin order, which
      // the stable sort keeps among equal rates.
      ends[last].push_back({first, rate, loss});
    }
  }
  // Equal rates keep prebin order; the merge reads them as one block anyway.
  const auto byRate = [](const RatedGroup& a, const RatedGroup& b) { return a.rate < b.rate; };
  for (int p = 0; p < k; ++p) {
    std::stable_sort(starts[p].begin(), starts[p].end(), byRate);
    std::stable_sort(ends[p].begin(), ends[p].end(), byRate);
  }
}
