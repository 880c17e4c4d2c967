/*
 * Finds the least total loss of dividing the prebins into a given number of consecutive groups.
 * The constructor fills one layer per group count from the layer before it, and cuts walks back
 * down the layers to recover the boundaries.
 */
#include "engine/grouping/free_grouping_dp.hpp"

#include <algorithm>
#include <limits>

#include "engine/grouping/budget_choice.hpp"

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
}

FreeGroupingDp::FreeGroupingDp(int prebins, const std::vector<double>& allowedLosses, int maxBins)
    : k(prebins), tri(prebins), allowed(allowedLosses) {
  const int limit = std::min(maxBins, k);
  suffixLoss.assign(static_cast<size_t>(limit + 1) * (k + 1), kInf);
  suffixLoss[k] = 0.0;  // no prebins left, no group
  for (int b = 1; b <= limit; ++b) {
    double* layer = suffixLoss.data() + static_cast<size_t>(b) * (k + 1);
    const double* rest = layer - (k + 1);
    bool any = false;
    // Each group needs a prebin, so later starts stay infinite: with k = 5 and b = 2, i and j stop
    // at 3, leaving prebin 4 to the rest.
    for (int i = 0; i <= k - b; ++i) {
      double least = kInf;
      const double* row = allowed.data() + tri.rowStart(i);
      for (int j = i; j <= k - b; ++j) {
        // The group's loss first, then the rest: the order cuts() replays.
        least = std::min(least, row[j - i] + rest[j + 1]);
      }
      layer[i] = least;
      any = any || least < kInf;
    }
    layers = b;
    // A feasible suffix of b+1 groups ends in a feasible one of b.
    if (!any) break;
  }
}

std::vector<int> FreeGroupingDp::cuts(int b, double budget) const {
  std::vector<int> result;
  double spent = 0.0;
  int start = 0;
  for (int groups = b; groups >= 1; --groups) {
    BudgetChoice choice(budget);
    for (int j = start; j <= k - groups; ++j) {
      if (choice.offer(j, 0, spent + (loss(start, j) + suffix(groups - 1, j + 1)))) break;
    }
    // Requires a feasible b: under a finite budget, chosen() stays -1 if every total is infinite.
    const int chosen = choice.chosen();
    spent += loss(start, chosen);
    start = chosen + 1;
    if (groups > 1) result.push_back(start);
  }
  return result;
}
