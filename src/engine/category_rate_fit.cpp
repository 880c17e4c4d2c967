#include "engine/category_rate_fit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "categorical/category_codes.hpp"
#include "engine/category_rows.hpp"
#include "engine/numeric_fit.hpp"

namespace engine {

namespace {

// Every position must be its own float32 value for the tree over positions to see them apart.
constexpr size_t kMostCategories = size_t{1} << 24;

// The order key of each category seen: its rate, shrunk toward the overall one when rare.
std::vector<double> categoryRates(const CategoryRows& rows, const FitTask& task,
                                  size_t minCategorySize) {
  const size_t k = rows.codeOfRow.size();
  std::vector<size_t> count(k, 0);
  std::vector<double> weight(k, 0.0);
  std::vector<double> sum(k, 0.0);
  const bool classes = isClassification(task.criterion);
  for (size_t i = 0; i < rows.rowOfSample.size(); ++i) {
    const uint32_t r = rows.rowOfSample[i];
    if (r == CategoryCodes::kNone) continue;
    const double w = task.weightOf(i);
    ++count[r];
    weight[r] += w;
    sum[r] += classes ? (task.labels[i] == 1 ? w : 0.0) : w * static_cast<double>(task.targets[i]);
  }
  const double totalWeight = std::accumulate(weight.begin(), weight.end(), 0.0);
  const double totalSum = std::accumulate(sum.begin(), sum.end(), 0.0);
  double overall = totalWeight > 0 ? totalSum / totalWeight : 0.0;
  if (!std::isfinite(overall)) overall = 0.0;
  const auto m = static_cast<double>(minCategorySize);
  std::vector<double> rate(k);
  for (size_t r = 0; r < k; ++r) {
    rate[r] = count[r] < minCategorySize ? (sum[r] + m * overall) / (weight[r] + m)
                                         : sum[r] / weight[r];
    // A weightless category, or a NaN target, says nothing about where it belongs.
    if (!std::isfinite(rate[r])) rate[r] = overall;
  }
  return rate;
}

}  // namespace

ColumnModel fitCategoryRates(const ColumnView& view, const FitTask& task, size_t column) {
  const CategoryRows rows = categoryRowsOf(view);
  const size_t k = rows.codeOfRow.size();
  if (k > kMostCategories) {
    throw std::invalid_argument(
        "more than 2^24 categories seen; categorical_method 'rate' cannot order them");
  }
  const std::vector<double> rate = categoryRates(rows, task, task.minCategorySizeOf(column));
  std::vector<uint32_t> order(k);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [&rate](uint32_t a, uint32_t b) { return rate[a] < rate[b]; });
  std::vector<float> position(k);
  for (size_t p = 0; p < k; ++p)
    position[order[p]] = static_cast<float>(p);

  std::vector<float> x(view.length);
  for (size_t i = 0; i < view.length; ++i) {
    const uint32_t r = rows.rowOfSample[i];
    x[i] = r == CategoryCodes::kNone ? std::numeric_limits<float>::quiet_NaN() : position[r];
  }
  ColumnView positions;
  positions.type = ValueType::Float32;
  positions.data = reinterpret_cast<const char*>(x.data());
  positions.stride = sizeof(float);
  positions.length = view.length;
  const ColumnModel tree = fitNumeric(positions, task, column);

  ColumnModel model;
  model.kind = ColumnKind::Categorical;
  model.groups.resize(tree.cuts.size() + 1);
  for (size_t p = 0; p < k; ++p) {
    const auto bin = static_cast<size_t>(
        std::lower_bound(tree.cuts.begin(), tree.cuts.end(), static_cast<double>(p)) -
        tree.cuts.begin());
    model.groups[bin].push_back(rows.codeOfRow[order[p]]);
  }
  for (auto& group : model.groups)
    std::sort(group.begin(), group.end());
  model.bins = tree.bins;
  return model;
}

}  // namespace engine
