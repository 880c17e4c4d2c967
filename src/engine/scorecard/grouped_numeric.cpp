#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "engine/float_column.hpp"
#include "engine/hist/hist_fit.hpp"
#include "engine/numeric_bins.hpp"
#include "engine/numeric_fit.hpp"
#include "engine/scorecard/grouped_fit.hpp"
#include "engine/scorecard/grouped_rows.hpp"

namespace engine {

namespace {

constexpr int kNotSpecial = -1;

// The special group of every row (kNotSpecial for none), codes compared as float32.
std::vector<int> specialGroupOfRows(const FloatColumn& values, size_t n,
                                    const std::vector<std::vector<double>>& groups) {
  std::vector<std::pair<float, int>> codes;
  for (size_t g = 0; g < groups.size(); ++g) {
    for (const double code : groups[g]) {
      const float f = toFloat32(code);
      if (!std::isfinite(f)) {
        throw std::invalid_argument("special_values: codes must be finite in float32");
      }
      codes.emplace_back(f, static_cast<int>(g));
    }
  }
  std::sort(codes.begin(), codes.end());
  for (size_t i = 1; i < codes.size(); ++i) {
    if (codes[i].first == codes[i - 1].first) {
      throw std::invalid_argument("special_values: a code appears twice");
    }
  }
  std::vector<int> group(codes.empty() ? 0 : n, kNotSpecial);
  if (codes.empty()) return group;
  for (size_t i = 0; i < n; ++i) {
    const float v = values[i];
    const auto it = std::lower_bound(codes.begin(), codes.end(), std::make_pair(v, -1));
    if (it != codes.end() && it->first == v) group[i] = it->second;
  }
  return group;
}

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

GroupedColumn fitGroupedNumeric(const ColumnView& view, const FitTask& task, size_t column,
                                const ColumnConstraints& constraints, size_t maxHistBins) {
  requireLength(view, task.sampleCount());
  const size_t n = view.length;
  const FloatColumn values(view);
  const std::vector<int> special = specialGroupOfRows(values, n, constraints.specialGroups);
  // The tree sees the special codes as missing; its missing bin is rebuilt below.
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) {
    x[i] = !special.empty() && special[i] != kNotSpecial ? std::numeric_limits<float>::quiet_NaN()
                                                         : values[i];
  }
  ColumnView masked = view;
  masked.type = ValueType::Float32;
  masked.data = reinterpret_cast<const char*>(x.data());
  masked.stride = sizeof(float);
  const ColumnModel tree = maxHistBins == 0
                               ? fitNumeric(masked, task, column)
                               : hist::fitHistColumn(masked, task, column, maxHistBins);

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
  GroupedColumn result;
  result.relaxed = grouped.result.relaxed;
  result.trend = grouped.result.trend;
  ColumnModel& model = result.model;
  model.kind = ColumnKind::Numeric;
  for (const int c : grouped.result.cuts)
    model.cuts.push_back(edges[static_cast<size_t>(c) - 1]);
  model.bins = std::move(grouped.bins);
  if (special.empty()) {
    // Without special codes the tree's missing bin is the column's, as a plain fit makes it.
    const BinTable& t = tree.bins;
    const size_t m = t.size() - 1;
    const std::vector<double> stats(t.stats.begin() + static_cast<long>(m * t.statsWidth),
                                    t.stats.end());
    model.bins.append(t.count[m], t.weight[m], stats, t.prediction[m]);
    return result;
  }
  std::vector<std::vector<size_t>> rows(constraints.specialGroups.size() + 1);
  for (size_t i = 0; i < n; ++i) {
    if (special[i] != kNotSpecial) {
      rows[static_cast<size_t>(special[i])].push_back(i);
    } else if (!std::isfinite(x[i])) {
      rows.back().push_back(i);
    }
  }
  for (const auto& r : rows)
    appendBinOfRows(model.bins, task, r);
  result.specialBins = constraints.specialGroups.size();
  return result;
}

}  // namespace engine
