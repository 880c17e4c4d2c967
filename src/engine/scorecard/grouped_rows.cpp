/*
 * Groups the prebins of one column and builds the value bins the groups make. Rows are first
 * reduced to sums per prebin; the sums become a grouping problem and a cost chosen by the
 * criterion, and one shared routine solves it and adds up the prebins of each group. Absolute
 * error takes its own path, because its cost reads the rows in prebin order through a wavelet
 * tree. The prebin number is the index that the sums, the row offsets and the cuts share, so all
 * of them must come from the same assignment of rows.
 */
#include "engine/scorecard/grouped_rows.hpp"

#include <algorithm>
#include <armadillo>
#include <memory>
#include <stdexcept>

#include "engine/bin_statistics.hpp"
#include "engine/grouping/absolute_error_cost.hpp"
#include "engine/grouping/class_impurity_cost.hpp"
#include "engine/grouping/information_value_cost.hpp"
#include "engine/grouping/optimal_grouping.hpp"
#include "engine/grouping/squared_error_cost.hpp"
#include "wavelet/wavelet_tree_mae.hpp"

namespace engine {

namespace {

// One pass over the rows. Classification keeps a weight per class in each prebin's slots;
// regression uses slot 0 for the weighted target sum and slot 1 for the weighted sum of squares.
// With a width of 3, a row of class 2 in prebin 4 adds its weight to stats[14].
PrebinSums sumPrebins(const std::vector<uint32_t>& prebinOf, size_t prebins, const FitTask& task) {
  const size_t width = task.statsWidth();
  PrebinSums sums{std::vector<std::int64_t>(prebins, 0), std::vector<double>(prebins, 0.0),
                  std::vector<double>(prebins * width, 0.0), std::vector<double>(width, 0.0)};
  const bool classes = isClassification(task.criterion);
  for (size_t i = 0; i < prebinOf.size(); ++i) {
    const uint32_t p = prebinOf[i];
    const double w = task.weightOf(i);
    // Added before the skip below, so that rows outside every prebin still enter the class totals.
    if (classes) sums.columnClassWeights[task.labels[i]] += w;
    if (p == kNoPrebin) continue;
    ++sums.rows[p];
    sums.weight[p] += w;
    if (classes) {
      sums.stats[p * width + task.labels[i]] += w;
    } else {
      const double y = task.targets[i];
      sums.stats[p * width] += w * y;
      sums.stats[p * width + 1] += (w * y) * y;
    }
  }
  return sums;
}

// Rows ordered by prebin, column order within one; starts[p] is prebin p's first position.
std::vector<size_t> rowsByPrebin(const std::vector<uint32_t>& prebinOf, size_t prebins,
                                 std::vector<int>& starts) {
  starts.assign(prebins + 1, 0);
  for (const uint32_t p : prebinOf) {
    // Counts go one slot up, so that the running sum turns starts[p] into the number of rows
    // before prebin p: counts 2, 0, 3 give starts 0, 2, 2, 5.
    if (p != kNoPrebin) ++starts[p + 1];
  }
  for (size_t p = 0; p < prebins; ++p)
    starts[p + 1] += starts[p];
  std::vector<size_t> order(static_cast<size_t>(starts[prebins]));
  // The next free position of each prebin, kept as a copy because the caller still needs starts
  // unchanged.
  std::vector<int> next(starts.begin(), starts.end() - 1);
  for (size_t i = 0; i < prebinOf.size(); ++i) {
    if (prebinOf[i] != kNoPrebin) order[static_cast<size_t>(next[prebinOf[i]]++)] = i;
  }
  return order;
}

// Picks statistic k of every prebin out of the prebin-major array: with width 2 and k = 1 it reads
// entries 1, 3, 5 and so on.
std::vector<double> column(const std::vector<double>& stats, size_t width, size_t k) {
  std::vector<double> out(stats.size() / width);
  for (size_t p = 0; p < out.size(); ++p)
    out[p] = stats[p * width + k];
  return out;
}

}  // namespace

namespace {

// The grouping problem of the sums: rows and weight, and the events (binary target) or the
// target sums (regression) per prebin.
PrebinStats problemOf(const PrebinSums& sums, const FitTask& task, size_t eventClass) {
  const size_t width = task.statsWidth();
  PrebinStats stats;
  stats.rows = sums.rows;
  stats.weight = sums.weight;
  // More than two classes match neither branch: groupSums hands their class sums to the cost
  // directly.
  if (isClassification(task.criterion) && task.numClasses == 2) {
    stats.events = column(sums.stats, width, eventClass);
    // eventClass must be 0 or 1 here, as the unsigned 1 - eventClass would wrap for anything
    // larger.
    stats.nonevents = column(sums.stats, width, 1 - eventClass);
  } else if (!isClassification(task.criterion)) {
    stats.sumWy = column(sums.stats, width, 0);
    stats.sumWyy = column(sums.stats, width, 1);
  }
  return stats;
}

// The groups and their bins; `order` and `starts` (rows by prebin) only for absolute error,
// whose medians need the rows themselves.
GroupedBins groupWith(const PrebinSums& sums, const PrebinStats& stats, const GroupCost& cost,
                      const FitTask& task, const GroupingConstraints& constraints,
                      const std::vector<size_t>& order, const std::vector<int>& starts) {
  const size_t width = task.statsWidth();
  const size_t prebins = sums.rows.size();
  GroupedBins grouped;
  // Holds for zero prebins too, since all_of is true on an empty range.
  if (std::all_of(sums.rows.begin(), sums.rows.end(), [](std::int64_t r) { return r == 0; })) {
    // No row to group (a column without a finite value): only the user's cuts stand.
    grouped.result.cuts = constraints.forcedCuts;
  } else {
    grouped.result = groupPrebins(stats, cost, constraints);
  }
  grouped.bins.statsWidth = width;
  // With 0 in front and the prebin count behind, the cuts bound half-open ranges: cuts 3 and 5
  // over 8 prebins give [0, 3), [3, 5) and [5, 8). Without cuts, one group takes every prebin.
  std::vector<size_t> edges{0};
  edges.insert(edges.end(), grouped.result.cuts.begin(), grouped.result.cuts.end());
  edges.push_back(prebins);
  for (size_t g = 0; g + 1 < edges.size(); ++g) {
    uint64_t count = 0;
    double weight = 0.0;
    std::vector<double> groupStats(width, 0.0);
    for (size_t p = edges[g]; p < edges[g + 1]; ++p) {
      count += static_cast<uint64_t>(sums.rows[p]);
      weight += sums.weight[p];
      for (size_t k = 0; k < width; ++k)
        groupStats[k] += sums.stats[p * width + k];
    }
    std::vector<size_t> rows;
    if (task.criterion == Criterion::AbsoluteError) {
      // The rows of adjacent prebins form one run in order, so two offsets are enough to take out
      // the whole group.
      rows.assign(order.begin() + starts[edges[g]], order.begin() + starts[edges[g + 1]]);
    }
    grouped.bins.append(count, weight, groupStats,
                        missingBinPrediction(task, groupStats, weight, rows));
  }
  return grouped;
}

}  // namespace

GroupedBins groupSums(const PrebinSums& sums, const FitTask& task,
                      const GroupingConstraints& constraints, size_t eventClass) {
  if (task.criterion == Criterion::AbsoluteError) {
    throw std::invalid_argument(
        "criterion 'absolute_error' groups rows, not sums: a median does not add up");
  }
  const size_t width = task.statsWidth();
  const PrebinStats stats = problemOf(sums, task, eventClass);
  std::unique_ptr<GroupCost> cost;
  // With two classes, Gini and Entropy both lead to information value; the choice between them
  // matters only for other class counts.
  if (isClassification(task.criterion) && task.numClasses == 2) {
    // These totals include rows outside every prebin, so they can exceed the sums of the events
    // and nonevents passed beside them.
    cost = std::make_unique<InformationValueCost>(stats.events, stats.nonevents,
                                                  sums.columnClassWeights[eventClass],
                                                  sums.columnClassWeights[1 - eventClass]);
  } else if (isClassification(task.criterion)) {
    const auto impurity =
        task.criterion == Criterion::Gini ? ClassImpurity::Gini : ClassImpurity::Entropy;
    cost = std::make_unique<ClassImpurityCost>(sums.stats, static_cast<int>(width), impurity);
  } else {
    cost = std::make_unique<SquaredErrorCost>(sums.weight, stats.sumWy,
                                              column(sums.stats, width, 1));
  }
  // The empty order and starts are not indexed, because absolute error was turned away at the top.
  return groupWith(sums, stats, *cost, task, constraints, {}, {});
}

GroupedBins groupRows(const std::vector<uint32_t>& prebinOf, size_t prebins, const FitTask& task,
                      const GroupingConstraints& constraints, size_t eventClass) {
  const PrebinSums sums = sumPrebins(prebinOf, prebins, task);
  // The other criteria need nothing beyond the sums, so a fit from rows and one from merged sums
  // share the same code.
  if (task.criterion != Criterion::AbsoluteError) {
    return groupSums(sums, task, constraints, eventClass);
  }
  const PrebinStats stats = problemOf(sums, task, eventClass);
  std::vector<int> starts;
  const std::vector<size_t> order = rowsByPrebin(prebinOf, prebins, starts);
  // Checked before the arrays and the tree are built; rows outside every prebin are not in order
  // and do not count.
  WaveletTreeMAE::checkSize(order.size());
  arma::Row<float> targets(order.size(), arma::fill::none);
  arma::Row<float> weights(order.size(), arma::fill::none);
  for (size_t q = 0; q < order.size(); ++q) {
    // Position q of the tree stands for row order[q], which makes every run of adjacent prebins a
    // contiguous range that starts can delimit.
    targets[q] = task.targets[order[q]];
    weights[q] = static_cast<float>(task.weightOf(order[q]));
  }
  const WaveletTreeMAE tree(targets, weights);
  const AbsoluteErrorCost cost(tree, starts);
  return groupWith(sums, stats, cost, task, constraints, order, starts);
}

void appendLastBin(BinTable& to, const BinTable& from) {
  // `from` must hold at least one bin, or the subtraction wraps. Its last bin owns the final
  // statsWidth statistics: entries 4 and 5 for three bins of width 2.
  const size_t last = from.size() - 1;
  const std::vector<double> stats(from.stats.begin() + static_cast<long>(last * from.statsWidth),
                                  from.stats.end());
  to.append(from.count[last], from.weight[last], stats, from.prediction[last]);
}

}  // namespace engine
