#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "engine/bin_statistics.hpp"
#include "engine/float_column.hpp"
#include "engine/hist/hist_fit.hpp"
#include "engine/numeric_bins.hpp"
#include "engine/numeric_fit.hpp"
#include "engine/scorecard/grouped_fit.hpp"
#include "engine/scorecard/grouped_rows.hpp"
#include "engine/special_codes.hpp"

namespace engine {

namespace {

// The ascending union of the tree's cuts and the user's, and the grouping cut each user cut is.
// A user cut is rounded to float32 as the values are, so a value written as the cut stays in
// the bin the cut closes.
std::vector<double> prebinEdges(const std::vector<double>& treeCuts, std::vector<double> userSplits,
                                std::vector<int>& forced) {
  for (double& u : userSplits) {
    u = static_cast<double>(toFloat32(u));
    if (!std::isfinite(u))
      throw std::invalid_argument("user_splits: cuts must be finite in float32");
  }
  std::vector<double> edges(treeCuts);
  edges.insert(edges.end(), userSplits.begin(), userSplits.end());
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  forced.clear();
  for (const double u : userSplits) {
    forced.push_back(
        static_cast<int>(std::lower_bound(edges.begin(), edges.end(), u) - edges.begin()) + 1);
  }
  std::sort(forced.begin(), forced.end());
  forced.erase(std::unique(forced.begin(), forced.end()), forced.end());
  return edges;
}

}  // namespace

ColumnModel fitGroupedNumeric(const ColumnView& view, const FitTask& task, size_t column,
                              const ColumnConstraints& constraints) {
  const size_t n = view.length;
  const FloatColumn values(view);
  const SpecialCodes codes(constraints.specialGroups);
  // The tree sees the special codes as missing; its missing bin is rebuilt below.
  std::vector<float> x(n);
  std::vector<int> special(codes.empty() ? 0 : n);
  for (size_t i = 0; i < n; ++i) {
    x[i] = values[i];
    if (codes.empty()) continue;
    special[i] = codes.groupOf(x[i]);
    if (special[i] >= 0) x[i] = std::numeric_limits<float>::quiet_NaN();
  }
  ColumnView masked = view;
  masked.type = ValueType::Float32;
  masked.data = reinterpret_cast<const char*>(x.data());
  masked.stride = sizeof(float);
  const ColumnModel tree = task.maxHistBins == 0
                               ? fitNumeric(masked, task, column)
                               : hist::fitHistColumn(masked, task, column, task.maxHistBins);

  GroupingConstraints grouping = constraints.grouping;
  const std::vector<double> edges =
      prebinEdges(tree.cuts, constraints.userSplits, grouping.forcedCuts);
  const size_t prebins = edges.size() + 1;
  std::vector<uint32_t> bin(n);
  NumericBins(edges).binsOf(x.data(), bin.data(), n);
  const uint32_t missingBin = static_cast<uint32_t>(prebins);
  for (uint32_t& b : bin) {
    if (b == missingBin) b = kNoPrebin;
  }

  GroupedBins grouped = groupRows(bin, prebins, task, grouping, constraints.eventClass);
  ColumnModel model;
  model.relaxed = grouped.result.relaxed;
  model.trend = grouped.result.trend;
  model.kind = ColumnKind::Numeric;
  for (const int c : grouped.result.cuts)
    model.cuts.push_back(edges[static_cast<size_t>(c) - 1]);
  model.bins = std::move(grouped.bins);
  if (codes.empty()) {
    // Without special codes the tree's missing bin is the column's, as a plain fit makes it.
    appendLastBin(model.bins, tree.bins);
    return model;
  }
  std::vector<std::vector<size_t>> rows(constraints.specialGroups.size() + 1);
  for (size_t i = 0; i < n; ++i) {
    if (special[i] >= 0) {
      rows[static_cast<size_t>(special[i])].push_back(i);
    } else if (!std::isfinite(x[i])) {
      rows.back().push_back(i);
    }
  }
  for (const auto& r : rows)
    appendBinOfRows(model.bins, task, r);
  model.specials = constraints.specialGroups;
  return model;
}

ColumnModel fitGroupedPrebins(const hist::PrebinStats& stats, const FitTask& task, size_t column,
                              const hist::PrebinStats* fine, const hist::PrebinStats* specials) {
  const ColumnConstraints& constraints = task.constraints.at(column);
  const SpecialCodes codes(constraints.specialGroups);  // the in-memory fit's checks
  if (!codes.empty() && (specials == nullptr || specials->prebins() != codes.groups() + 1)) {
    throw std::invalid_argument(
        "special_values: a fit from merged statistics needs the statistics of each special "
        "group and of the missing rows");
  }
  if (!constraints.userSplits.empty() && fine == nullptr) {
    throw std::invalid_argument(
        "user_splits: a fit from merged statistics needs statistics on borders that hold the "
        "user's cuts");
  }
  const ColumnModel tree = hist::fitPrebins(stats, task, column);
  const size_t width = task.statsWidth();
  GroupingConstraints grouping = constraints.grouping;
  std::vector<double> edges = tree.cuts;
  grouping.forcedCuts.clear();
  if (!constraints.userSplits.empty()) {
    edges = prebinEdges(tree.cuts, constraints.userSplits, grouping.forcedCuts);
  }
  const size_t prebins = edges.size() + 1;
  PrebinSums sums{std::vector<std::int64_t>(prebins, 0), std::vector<double>(prebins, 0.0),
                  std::vector<double>(prebins * width, 0.0), std::vector<double>(width, 0.0)};
  if (constraints.userSplits.empty()) {
    // The tree's leaves are the prebins; their sums are what the rows would add up to.
    std::copy(tree.bins.stats.begin(), tree.bins.stats.begin() + static_cast<long>(prebins * width),
              sums.stats.begin());
    for (size_t p = 0; p < prebins; ++p) {
      sums.rows[p] = static_cast<std::int64_t>(tree.bins.count[p]);
      sums.weight[p] = tree.bins.weight[p];
    }
  } else {
    // Every user cut is a border of `fine` and every tree cut lies between two of its prebins'
    // values, so each prebin of `fine` falls in one interval of the edges: the one its values
    // take, as the rows are binned.
    for (size_t f = 0; f < fine->prebins(); ++f) {
      if (fine->count[f] == 0) continue;
      const auto p = static_cast<size_t>(
          std::lower_bound(edges.begin(), edges.end(), static_cast<double>(fine->lowest[f])) -
          edges.begin());
      sums.rows[p] += static_cast<std::int64_t>(fine->count[f]);
      sums.weight[p] += fine->weight[f];
      for (size_t k = 0; k < width; ++k)
        sums.stats[p * width + k] += fine->stats[f * width + k];
    }
  }
  if (isClassification(task.criterion)) {
    for (size_t b = 0; b < tree.bins.size(); ++b) {
      for (size_t k = 0; k < width; ++k)
        sums.columnClassWeights[k] += tree.bins.stats[b * width + k];
    }
  }
  GroupedBins grouped = groupSums(sums, task, grouping, constraints.eventClass);
  ColumnModel model;
  model.relaxed = grouped.result.relaxed;
  model.trend = grouped.result.trend;
  model.kind = ColumnKind::Numeric;
  for (const int c : grouped.result.cuts)
    model.cuts.push_back(edges[static_cast<size_t>(c) - 1]);
  model.bins = std::move(grouped.bins);
  if (codes.empty()) {
    appendLastBin(model.bins, tree.bins);
    return model;
  }
  // The special groups' bins, then the missing rows' (the last prebin of `specials`).
  for (size_t g = 0; g < specials->prebins(); ++g) {
    const std::vector<double> groupStats(specials->stats.begin() + static_cast<long>(g * width),
                                         specials->stats.begin() +
                                             static_cast<long>((g + 1) * width));
    model.bins.append(specials->count[g], specials->weight[g], groupStats,
                      missingBinPrediction(task, groupStats, specials->weight[g], {}));
  }
  model.specials = constraints.specialGroups;
  return model;
}

}  // namespace engine
