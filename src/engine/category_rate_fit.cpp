/*
 * Fits a category column by way of a numeric one: categories are sorted by rate, each is replaced
 * by its position in that order, a numeric tree is grown over the positions, and its cuts are read
 * back as groups of codes. fitCategoryRates starts from samples and fitCategoryStats from sums
 * already kept per code; both go through rateOrder before the tree and groupsOfPositions after it.
 */
#include "engine/category_rate_fit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "categorical/category_codes.hpp"
#include "engine/category_rows.hpp"
#include "engine/hist/hist_fit.hpp"
#include "engine/numeric_fit.hpp"

namespace engine {

namespace {

// Every position must be its own float32 value for the tree over positions to see them apart.
constexpr size_t kMostCategories = size_t{1} << 24;

// The rows, weight and rate sum (event weight or weighted target) of each category seen.
struct CategorySums {
  // The three vectors run in parallel, indexed by the category's place among those seen and not by
  // its code.
  std::vector<size_t> count;
  std::vector<double> weight;
  std::vector<double> sum;
};

CategorySums categorySums(const CategoryRows& rows, const FitTask& task) {
  const size_t k = rows.codeOfRow.size();
  CategorySums s{std::vector<size_t>(k, 0), std::vector<double>(k, 0.0),
                 std::vector<double>(k, 0.0)};
  const bool classes = isClassification(task.criterion);
  for (size_t i = 0; i < rows.rowOfSample.size(); ++i) {
    const uint32_t r = rows.rowOfSample[i];
    // Missing samples stay out of the overall rate too, since that is totalled from these sums.
    if (r == CategoryCodes::kNone) continue;
    const double w = task.weightOf(i);
    ++s.count[r];
    s.weight[r] += w;
    s.sum[r] += classes ? (task.labels[i] == 1 ? w : 0.0) : w * static_cast<double>(task.targets[i]);
  }
  return s;
}

// The order key of each category seen: its rate, shrunk toward the overall one when rare.
std::vector<double> categoryRates(const CategorySums& s, size_t minCategorySize) {
  const size_t k = s.count.size();
  const double totalWeight = std::accumulate(s.weight.begin(), s.weight.end(), 0.0);
  const double totalSum = std::accumulate(s.sum.begin(), s.sum.end(), 0.0);
  // This must end up finite even with no weight or a NaN target, because it stands in for every
  // rate that is not.
  double overall = totalWeight > 0 ? totalSum / totalWeight : 0.0;
  if (!std::isfinite(overall)) overall = 0.0;
  const auto m = static_cast<double>(minCategorySize);
  std::vector<double> rate(k);
  for (size_t r = 0; r < k; ++r) {
    // With a minimum size of 10 and an overall rate of 0.2, a category of 2 rows, weight 2 and sum
    // 2 gets (2 + 10 * 0.2) / (2 + 10) = 0.33 instead of 1.
    rate[r] = s.count[r] < minCategorySize ? (s.sum[r] + m * overall) / (s.weight[r] + m)
                                           : s.sum[r] / s.weight[r];
    // A weightless category, or a NaN target, says nothing about where it belongs.
    if (!std::isfinite(rate[r])) rate[r] = overall;
  }
  return rate;
}

// The categories seen, by rate (ties by code): the positions the tree grows over.
std::vector<uint32_t> rateOrder(const CategorySums& s, const FitTask& task, size_t column) {
  const size_t k = s.count.size();
  if (k > kMostCategories) {
    throw std::invalid_argument(
        "more than 2^24 categories seen; categorical_method 'rate' cannot order them");
  }
  const std::vector<double> rate = categoryRates(s, task.minCategorySizeOf(column));
  std::vector<uint32_t> order(k);
  std::iota(order.begin(), order.end(), 0u);
  // The comparison needs rates without NaN, which categoryRates ensures; a NaN would break the
  // strict weak ordering the sort relies on.
  std::stable_sort(order.begin(), order.end(),
                   [&rate](uint32_t a, uint32_t b) { return rate[a] < rate[b]; });
  return order;
}

// The model of a tree over positions: position p holds category codeAt[order[p]].
ColumnModel groupsOfPositions(const ColumnModel& tree, const std::vector<uint32_t>& order,
                              const std::vector<int64_t>& codeAt) {
  ColumnModel model;
  model.kind = ColumnKind::Categorical;
  model.groups.resize(tree.cuts.size() + 1);
  for (size_t p = 0; p < order.size(); ++p) {
    // Cuts are inclusive upper edges, so the bin is the index of the first cut not below p: with
    // cuts {1, 4}, position 1 falls in bin 0, position 2 in bin 1 and position 5 in bin 2.
    const auto bin = static_cast<size_t>(
        std::lower_bound(tree.cuts.begin(), tree.cuts.end(), static_cast<double>(p)) -
        tree.cuts.begin());
    model.groups[bin].push_back(codeAt[order[p]]);
  }
  // Positions add the codes in rate order; the groups list them in code order.
  for (auto& group : model.groups)
    std::sort(group.begin(), group.end());
  model.bins = tree.bins;
  return model;
}

}  // namespace

ColumnModel fitCategoryRates(const ColumnView& view, const FitTask& task, size_t column) {
  const CategoryRows rows = categoryRowsOf(view);
  const std::vector<uint32_t> order = rateOrder(categorySums(rows, task), task, column);
  const size_t k = order.size();
  std::vector<float> position(k);
  // Inverts the order: {2, 0, 1} puts row 2 at position 0, row 0 at 1 and row 1 at 2.
  for (size_t p = 0; p < k; ++p)
    position[order[p]] = static_cast<float>(p);

  std::vector<float> x(view.length);
  for (size_t i = 0; i < view.length; ++i) {
    const uint32_t r = rows.rowOfSample[i];
    x[i] = r == CategoryCodes::kNone ? std::numeric_limits<float>::quiet_NaN() : position[r];
  }
  ColumnView positions;
  positions.type = ValueType::Float32;
  // The view only borrows x, which has to outlive the fit below.
  positions.data = reinterpret_cast<const char*>(x.data());
  positions.stride = sizeof(float);
  positions.length = view.length;
  return groupsOfPositions(fitNumeric(positions, task, column), order, rows.codeOfRow);
}

ColumnModel fitCategoryStats(const hist::PrebinStats& byCode, const FitTask& task, size_t column,
                             const std::vector<bool>& skip) {
  const size_t width = byCode.statsWidth;
  const bool classes = isClassification(task.criterion);
  // The categories seen, in code order, as the rows would list them.
  std::vector<int64_t> codeAt;
  CategorySums s;
  for (size_t c = 0; c < byCode.prebins(); ++c) {
    // Codes dropped here get no position and do not count in the overall rate. From here on
    // categories are indexed by their place in codeAt.
    if (byCode.count[c] == 0 || (!skip.empty() && skip[c])) continue;
    codeAt.push_back(static_cast<int64_t>(c));
    s.count.push_back(static_cast<size_t>(byCode.count[c]));
    s.weight.push_back(byCode.weight[c]);
    s.sum.push_back(byCode.stats[c * width + (classes ? 1 : 0)]);
  }
  const std::vector<uint32_t> order = rateOrder(s, task, column);
  const size_t k = order.size();
  // Each position gets a prebin of its own: four categories take the borders 0, 1, 2. The test
  // keeps k - 1 from wrapping around when no category is left.
  std::vector<float> borders(k > 0 ? k - 1 : 0);
  std::iota(borders.begin(), borders.end(), 0.0f);
  hist::PrebinStats positions = hist::emptyPrebinStats(borders, width);
  for (size_t p = 0; p < k; ++p) {
    const auto c = static_cast<size_t>(codeAt[order[p]]);
    positions.count[p] = byCode.count[c];
    positions.weight[p] = byCode.weight[c];
    std::copy(byCode.stats.begin() + static_cast<long>(c * width),
              byCode.stats.begin() + static_cast<long>((c + 1) * width),
              positions.stats.begin() + static_cast<long>(p * width));
    positions.lowest[p] = positions.highest[p] = static_cast<float>(p);
  }
  positions.missingCount = byCode.missingCount;
  positions.missingWeight = byCode.missingWeight;
  positions.missingStats = byCode.missingStats;
  return groupsOfPositions(hist::fitPrebins(positions, task, column), order, codeAt);
}

}  // namespace engine
