/*
 * Fits one numeric column from sums per prebin rather than from its rows. The column is
 * summarized, borders are taken from the summary, one pass sums the rows between them, and a tree
 * is grown over those sums. The tree's leaves, read in value order, become the bins and cuts of
 * the returned model.
 */
#include "engine/hist/hist_fit.hpp"

#include <limits>
#include <map>

#include "engine/bin_statistics.hpp"
#include "engine/float_column.hpp"
#include "engine/hist/prebin_splitter.hpp"
#include "engine/hist/quantile_summary.hpp"
#include "tree/tree_builder.hpp"

namespace engine::hist {

ColumnModel fitPrebins(const PrebinStats& stats, const FitTask& task, size_t column) {
  PrebinSplitter splitter(stats, task.criterion);
  ColumnModel model;
  model.kind = ColumnKind::Numeric;
  BinTable& bins = model.bins;
  bins.statsWidth = stats.statsWidth;
  if (splitter.empty()) {
    // With no counted value there is still one value bin, so the missing bin appended below is bin
    // 1.
    bins.append(0, 0.0, std::vector<double>(bins.statsWidth, 0.0), 0.0);
  } else {
    const GrowthLimits limits = task.limitsOf(column);
    const TreeBuilder<UnivariateSplitCandidate> builder(limits.minLeafSize, limits.minGainSplit,
                                                        limits.maxDepth, limits.maxLeafNodes);
    // Leaves by their first prebin: the bins in value order.
    std::map<size_t, UnivariateSplitCandidate> leaves;
    UnivariateSplitCandidate root = splitter.makeRoot();
    leaves[root.start] = root;
    builder.buildTree(
        root,
        [&splitter](UnivariateSplitCandidate& c, size_t leafSize) {
          return splitter.findBestSplit(c, leafSize);
        },
        [&splitter](UnivariateSplitCandidate& c) { return splitter.makeChildren(c); },
        [&leaves](UnivariateSplitCandidate&, std::vector<UnivariateSplitCandidate>& children) {
          // The left child starts where its parent did and takes over the parent's entry; the
          // right child adds a new one.
          for (const UnivariateSplitCandidate& child : children)
            leaves[child.start] = child;
        });
    for (const auto& [start, leaf] : leaves) {
      bins.append(leaf.count, leaf.weight, splitter.statsOf(leaf), splitter.predict(leaf));
      // A root that never splits keeps its infinite bound, giving one bin and no cut.
      if (leaf.upperBound != std::numeric_limits<double>::infinity()) {
        model.cuts.push_back(leaf.upperBound);
      }
    }
  }
  bins.append(stats.missingCount, stats.missingWeight, stats.missingStats,
              missingBinPrediction(task, stats.missingStats, stats.missingWeight, {}));
  return model;
}

ColumnModel fitHistColumn(const ColumnView& view, const FitTask& task, size_t column,
                          size_t maxHistBins) {
  const QuantileSummary summary =
      summarize(FloatColumn(view), view.length, kSummaryOversampling * maxHistBins);
  return fitPrebins(prebinStats(view, task, bordersOf(summary, maxHistBins)), task, column);
}

}  // namespace engine::hist
