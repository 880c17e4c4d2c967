#include "engine/grouping/groups_by_rate.hpp"

#include <algorithm>
#include <limits>

GroupsByRate::GroupsByRate(const GroupTable& table, const std::vector<double>& usable) {
  const int k = table.size();
  starts.assign(k, {});
  ends.assign(k, {});
  for (int first = 0; first < k; ++first) {
    for (int last = first; last < k; ++last) {
      if (usable[table.triangle().index(first, last)] == std::numeric_limits<double>::infinity()) {
        continue;
      }
      starts[first].push_back(last);
      ends[last].push_back(first);
    }
  }
  // Equal rates keep prebin order; the merge reads them as one block anyway.
  for (int p = 0; p < k; ++p) {
    std::stable_sort(starts[p].begin(), starts[p].end(),
                     [&](int a, int b) { return table.rate(p, a) < table.rate(p, b); });
    std::stable_sort(ends[p].begin(), ends[p].end(),
                     [&](int a, int b) { return table.rate(a, p) < table.rate(b, p); });
  }
}
