#include "splitters/criterion.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

double Criterion::gini(const std::vector<double>& counts, double total) {
  if (total <= 0.0) return 0.0;
  if (counts.empty()) return 1.0;
  double sumOfSquares = 0.0;
  for (const double count : counts) {
    sumOfSquares += (count / total) * (count / total);
  }
  return 1.0 - sumOfSquares;
}

double Criterion::entropy(const std::vector<double>& counts, double total) {
  if (total <= 0.0 || counts.empty()) return 0.0;
  double bits = 0.0;
  for (const double count : counts) {
    if (count <= 0.0) continue;
    const double p = count / total;
    bits -= std::log2(p) * p;
  }
  return bits;
}

double Criterion::squaredError(const std::vector<double>& stats, double total) {
  if (total <= 0.0) return 0.0;
  const double sumWy = stats[0];
  const double sumWyy = stats[1];
  const double mean = sumWy / total;
  // Not clamped: rounding may leave a constant target slightly negative.
  return (sumWyy - (mean + mean) * sumWy + mean * (total * mean)) / total;
}

namespace {

struct WeightedTarget {
  double y;
  double w;
};

}  // namespace

AbsoluteErrorResult Criterion::absoluteError(const std::vector<float>& y,
                                             const std::vector<float>& w) {
  AbsoluteErrorResult result;
  if (y.empty() || w.size() != y.size()) return result;

  std::vector<WeightedTarget> pairs;
  pairs.reserve(y.size());
  for (size_t i = 0; i < y.size(); ++i) {
    if (w[i] < 0.0f) return result;
    pairs.push_back({static_cast<double>(y[i]), static_cast<double>(w[i])});
    result.totalWeight += w[i];
  }
  const double total = result.totalWeight;
  if (total <= 0.0) return result;

  // Stable: tied targets keep list order, so the sums below do not depend on the
  // standard library, and sides can share one order of their node.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const WeightedTarget& a, const WeightedTarget& b) { return a.y < b.y; });
  double sumWy = 0.0;
  for (const WeightedTarget& p : pairs) sumWy += p.y * p.w;
  const double half = total * 0.5;

  size_t medianIndex = pairs.size();
  double before = 0.0;
  double sumWyBefore = 0.0;
  for (size_t j = 0; j < pairs.size(); ++j) {
    if (before + pairs[j].w > half) {
      medianIndex = j;
      break;
    }
    before += pairs[j].w;
    sumWyBefore += pairs[j].y * pairs[j].w;
  }
  if (medianIndex == pairs.size()) {
    // Rounding kept the cumulative weight from passing half: take the last pair.
    medianIndex = pairs.size() - 1;
    const WeightedTarget& last = pairs.back();
    before = total - last.w;
    sumWyBefore = sumWy - last.y * last.w;
  }

  double median = pairs[medianIndex].y;
  // An exact half of the weight below the median value: use the midpoint.
  if (medianIndex > 0 && std::fabs(before - half) <= 1e-12) {
    median = (pairs[medianIndex - 1].y + pairs[medianIndex].y) * 0.5;
  }
  result.median = median;
  result.meanAbsError =
      ((sumWy - sumWyBefore) - (total - before) * median + (before * median - sumWyBefore)) /
      total;
  return result;
}
