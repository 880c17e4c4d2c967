/*
 * Merges the bins of a categorical tree into final groups by laying them in a line, by rate where
 * the target allows it, and cutting that line into contiguous runs. One entry point works from
 * rows, the other from sums per category code. Both check the trend, set special categories aside,
 * grow the tree, order its bins, group them, turn the cuts back into category codes, and append
 * the special and missing bins. `order` maps a place in the line to a tree bin, so the same one
 * must number the prebins and read the cuts back.
 */
#include <algorithm>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>

#include "engine/bin_lookup.hpp"
#include "engine/categorical_fit.hpp"
#include "engine/category_rate_fit.hpp"
#include "engine/bin_statistics.hpp"
#include "engine/scorecard/grouped_fit.hpp"
#include "engine/scorecard/grouped_rows.hpp"

namespace engine {

namespace {

// The value bins in the order the grouping reads them: by event rate, or by what they predict
// (mean or median target), ascending or descending, ties and weightless bins (last) in the
// tree's order; a multiclass target has no such order.
std::vector<size_t> binOrder(const BinTable& bins, size_t valueBins, const FitTask& task,
                             size_t eventClass, bool descending, bool& ordered) {
  std::vector<size_t> order(valueBins);
  std::iota(order.begin(), order.end(), size_t{0});
  const bool binary = isClassification(task.criterion) && task.numClasses == 2;
  ordered = binary || !isClassification(task.criterion);
  // A multiclass target keeps the tree's order, and the callers turn `ordered` = false into no
  // trend.
  if (!ordered) return order;
  // Bins skipped below keep the infinite key, which sorts them last in both directions.
  std::vector<double> key(valueBins, std::numeric_limits<double>::infinity());
  for (size_t b = 0; b < valueBins; ++b) {
    if (!(bins.weight[b] > 0.0)) continue;
    // For a binary target the stats hold one weight per class: with stats {6, 2} and event class 1
    // the key is 2 / (2 + 6) = 0.25. For squared error the first stat over the weight is the mean
    // target.
    const double numerator = bins.stats[b * bins.statsWidth + (binary ? eventClass : 0)];
    const double value =
        binary ? numerator / (numerator + bins.stats[b * bins.statsWidth + 1 - eventClass])
        : task.criterion == Criterion::AbsoluteError ? bins.prediction[b]
                                                     : numerator / bins.weight[b];
    // Negating the key, rather than reversing the sorted order, keeps ties in the tree's order and
    // weightless bins last when descending too.
    key[b] = descending ? -value : value;
  }
  std::stable_sort(order.begin(), order.end(),
                   [&key](size_t a, size_t b) { return key[a] < key[b]; });
  return order;
}

// A code column whose special categories read as missing, so that no value bin takes them, and
// the special group of every row (-1 for none).
struct SpecialCategories {
  ColumnView masked;
  // Empty when there are no special groups, so it may be indexed only after checking for them.
  std::vector<int> groupOfRow;
  std::vector<int64_t> codes;

  SpecialCategories(const SpecialCategories&) = delete;  // masked points into codes
  SpecialCategories(const ColumnView& view, const std::vector<std::vector<double>>& groups)
      : masked(view) {
    // With no groups `masked` stays the caller's own view and no codes are copied.
    if (groups.empty()) return;
    std::vector<int> groupOfCode(static_cast<size_t>(view.numCategories), -1);
    for (size_t g = 0; g < groups.size(); ++g) {
      for (const int64_t code : categoryCodesOf(groups[g])) {
        if (code >= view.numCategories) {
          throw std::invalid_argument("special_values: category code " + std::to_string(code) +
                                      " is not below the column's " +
                                      std::to_string(view.numCategories) + " categories");
        }
        // Catches a repeat within one group as well as across two, since either would leave the
        // row's bin ambiguous.
        if (groupOfCode[static_cast<size_t>(code)] >= 0) {
          throw std::invalid_argument("special_values: a category appears twice");
        }
        groupOfCode[static_cast<size_t>(code)] = static_cast<int>(g);
      }
    }
    groupOfRow.assign(view.length, -1);
    codes.resize(view.length);
    withCodeType(view.type, [&](auto type) {
      using Code = decltype(type);
      for (size_t i = 0; i < view.length; ++i) {
        codes[i] = static_cast<int64_t>(view.at<Code>(i));
        // Codes outside the column's range are copied as they are and belong to no special group.
        if (codes[i] < 0 || codes[i] >= view.numCategories) continue;
        groupOfRow[i] = groupOfCode[static_cast<size_t>(codes[i])];
        // The group is saved first, because -1 erases the category from the masked column.
        if (groupOfRow[i] >= 0) codes[i] = -1;
      }
    });
    // The pointer is taken once `codes` has its final size; resizing it later would leave `masked`
    // dangling. Length and category count still come from the original view.
    masked.type = ValueType::Int64;
    masked.data = reinterpret_cast<const char*>(codes.data());
    masked.stride = sizeof(int64_t);
  }
};


// Whether the tree's bins are grouped by falling rate; throws for a trend categories lack.
bool descendingOf(const ColumnConstraints& constraints) {
  // Both callers run these checks before growing the tree, so an unusable constraint fails before
  // the costly work.
  if (!constraints.userSplits.empty()) {
    throw std::invalid_argument("user_splits apply to numeric columns only");
  }
  // Categories have no order of their own: their bins are read by rate, rising (the default,
  // and what "auto" and "auto_shape" pick, the two directions being one partition) or falling.
  const Trend asked = constraints.grouping.trend;
  if (asked == Trend::Peak || asked == Trend::Valley) {
    throw std::invalid_argument(std::string("monotonic_trend '") + trendName(asked) +
                                "' has no meaning for categories, which have no order; use "
                                "'ascending' or 'descending'");
  }
  return asked == Trend::Descending;
}

// The model of the grouping's cuts over the tree's bins read in `order`.
ColumnModel modelOfGroups(GroupedBins grouped, const ColumnModel& tree,
                          const std::vector<size_t>& order) {
  ColumnModel model;
  model.relaxed = grouped.result.relaxed;
  model.trend = grouped.result.trend;
  model.kind = ColumnKind::Categorical;
  // Cuts are positions in the line, closed here with 0 and the end: cuts {2, 4} over 5 bins give
  // edges {0, 2, 4, 5}, so the groups take positions 0-1, 2-3 and 4.
  std::vector<size_t> edges{0};
  edges.insert(edges.end(), grouped.result.cuts.begin(), grouped.result.cuts.end());
  edges.push_back(order.size());
  for (size_t g = 0; g + 1 < edges.size(); ++g) {
    std::vector<int64_t> codes;
    for (size_t p = edges[g]; p < edges[g + 1]; ++p) {
      const auto& group = tree.groups[order[p]];
      codes.insert(codes.end(), group.begin(), group.end());
    }
    // Bins were joined by rate, so their codes arrive out of numeric order.
    std::sort(codes.begin(), codes.end());
    model.groups.push_back(std::move(codes));
  }
  // The grouping result has been read by now; the bins can be moved out instead of copied.
  model.bins = std::move(grouped.bins);
  return model;
}

}  // namespace

ColumnModel fitGroupedCategorical(const ColumnView& view, const FitTask& task, size_t column,
                                  const ColumnConstraints& constraints) {
  const bool descending = descendingOf(constraints);
  const SpecialCategories specials(view, constraints.specialGroups);
  // The tree grows on the masked column, so special categories shape none of its value bins.
  const ColumnModel tree = fitCategorical(specials.masked, task, column);
  const size_t valueBins = tree.groups.size();
  bool ordered = false;
  const std::vector<size_t> order =
      binOrder(tree.bins, valueBins, task, constraints.eventClass, descending, ordered);
  // The inverse of `order`: order {2, 0, 1} gives position {1, 2, 0}, so tree bin 2 becomes prebin
  // 0.
  std::vector<uint32_t> position(valueBins);
  for (size_t p = 0; p < valueBins; ++p)
    position[order[p]] = static_cast<uint32_t>(p);
  // A code in none of the tree's groups keeps kNoPrebin, and its rows then count as missing.
  std::vector<uint32_t> prebinOfCode(static_cast<size_t>(view.numCategories), kNoPrebin);
  for (size_t b = 0; b < valueBins; ++b) {
    for (const int64_t code : tree.groups[b])
      prebinOfCode[static_cast<size_t>(code)] = position[b];
  }
  std::vector<uint32_t> prebinOf(view.length, kNoPrebin);
  // Dispatches on the masked type, which is Int64 once special groups exist, whatever the original
  // column's type.
  withCodeType(specials.masked.type, [&](auto type) {
    using Code = decltype(type);
    for (size_t i = 0; i < view.length; ++i) {
      const auto code = static_cast<int64_t>(specials.masked.at<Code>(i));
      if (code >= 0 && code < view.numCategories) {
        prebinOf[i] = prebinOfCode[static_cast<size_t>(code)];
      }
    }
  });

  GroupingConstraints grouping = constraints.grouping;
  // The bins already lie in the chosen direction, so the trend must match that order; this
  // replaces the requested one, including the automatic choices.
  grouping.trend = !ordered ? Trend::None : descending ? Trend::Descending : Trend::Ascending;
  ColumnModel model = modelOfGroups(
      groupRows(prebinOf, valueBins, task, grouping, constraints.eventClass), tree, order);
  // With nothing masked, the tree's own last bin already describes the missing rows.
  if (constraints.specialGroups.empty()) {
    appendLastBin(model.bins, tree.bins);
    return model;
  }
  // One list per special group, then a last one for the missing rows.
  std::vector<std::vector<size_t>> rows(constraints.specialGroups.size() + 1);
  for (size_t i = 0; i < view.length; ++i) {
    // Tested before kNoPrebin, because special rows have no prebin either and would otherwise land
    // among the missing.
    if (specials.groupOfRow[i] >= 0) {
      rows[static_cast<size_t>(specials.groupOfRow[i])].push_back(i);
    } else if (prebinOf[i] == kNoPrebin) {
      rows.back().push_back(i);
    }
  }
  // A group without rows still gets its bin, which keeps the bins in step with model.specials.
  for (const auto& r : rows)
    appendBinOfRows(model.bins, task, r);
  model.specials = constraints.specialGroups;
  return model;
}

ColumnModel fitGroupedCategoryStats(const hist::PrebinStats& byCode, const FitTask& task,
                                    size_t column) {
  // Throws std::out_of_range when the task has no constraints entry for this column.
  const ColumnConstraints& constraints = task.constraints.at(column);
  const bool descending = descendingOf(constraints);
  const size_t width = task.statsWidth();
  const size_t codes = byCode.prebins();
  std::vector<int> groupOfCode(codes, -1);
  std::vector<bool> special(codes, false);
  for (size_t g = 0; g < constraints.specialGroups.size(); ++g) {
    for (const int64_t code : categoryCodesOf(constraints.specialGroups[g])) {
      // A special category the rows never showed has a code past theirs, and no rows.
      if (code >= static_cast<int64_t>(codes)) continue;
      if (special[static_cast<size_t>(code)]) {
        throw std::invalid_argument("special_values: a category appears twice");
      }
      special[static_cast<size_t>(code)] = true;
      groupOfCode[static_cast<size_t>(code)] = static_cast<int>(g);
    }
  }
  // There are no rows to mask here, so the tree is told by flag which codes to leave out.
  const ColumnModel tree = fitCategoryStats(byCode, task, column, special);
  const size_t valueBins = tree.groups.size();
  bool ordered = false;
  const std::vector<size_t> order =
      binOrder(tree.bins, valueBins, task, constraints.eventClass, descending, ordered);
  // The tree's bins are the prebins; their sums are what their rows would add up to.
  PrebinSums sums{std::vector<std::int64_t>(valueBins), std::vector<double>(valueBins),
                  std::vector<double>(valueBins * width), std::vector<double>(width, 0.0)};
  // Sums are stored by place in the line, not by tree bin, so that the cuts found on them can be
  // read through `order`.
  for (size_t p = 0; p < valueBins; ++p) {
    const size_t b = order[p];
    sums.rows[p] = static_cast<std::int64_t>(tree.bins.count[b]);
    sums.weight[p] = tree.bins.weight[b];
    // Each bin owns `width` consecutive stats: with width 2, tree bin 2 at place 0 copies entries
    // 4 and 5 to 0 and 1.
    std::copy(tree.bins.stats.begin() + static_cast<long>(b * width),
              tree.bins.stats.begin() + static_cast<long>((b + 1) * width),
              sums.stats.begin() + static_cast<long>(p * width));
  }
  // For regression the column's class weights stay zero.
  if (isClassification(task.criterion)) {
    // Every row of the column counts, special and missing ones too.
    for (size_t c = 0; c < codes; ++c) {
      for (size_t k = 0; k < width; ++k)
        sums.columnClassWeights[k] += byCode.stats[c * width + k];
    }
    for (size_t k = 0; k < width; ++k)
      sums.columnClassWeights[k] += byCode.missingStats[k];
  }
  GroupingConstraints grouping = constraints.grouping;
  grouping.trend = !ordered ? Trend::None : descending ? Trend::Descending : Trend::Ascending;
  ColumnModel model =
      modelOfGroups(groupSums(sums, task, grouping, constraints.eventClass), tree, order);
  if (constraints.specialGroups.empty()) {
    appendLastBin(model.bins, tree.bins);
    return model;
  }
  // Codes the rows never showed add nothing, so a group made up of them gets a bin of zeros.
  for (size_t g = 0; g < constraints.specialGroups.size(); ++g) {
    uint64_t count = 0;
    double weight = 0.0;
    std::vector<double> stats(width, 0.0);
    for (size_t c = 0; c < codes; ++c) {
      if (groupOfCode[c] != static_cast<int>(g)) continue;
      count += byCode.count[c];
      weight += byCode.weight[c];
      for (size_t k = 0; k < width; ++k)
        stats[k] += byCode.stats[c * width + k];
    }
    // The empty list stands for sample indices, which sums cannot supply; the prediction has to
    // come from the stats and weight.
    model.bins.append(count, weight, stats, missingBinPrediction(task, stats, weight, {}));
  }
  // The missing bin goes after the special ones, the same layout as the fit from rows.
  model.bins.append(byCode.missingCount, byCode.missingWeight, byCode.missingStats,
                    missingBinPrediction(task, byCode.missingStats, byCode.missingWeight, {}));
  model.specials = constraints.specialGroups;
  return model;
}

}  // namespace engine
