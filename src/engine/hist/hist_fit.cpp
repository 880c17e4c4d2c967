#include "engine/hist/hist_fit.hpp"

#include <limits>
#include <map>
#include <stdexcept>

#include "engine/bin_statistics.hpp"
#include "engine/categorical_fit.hpp"
#include "engine/fit.hpp"
#include "engine/float_column.hpp"
#include "engine/hist/prebin_splitter.hpp"
#include "engine/hist/quantile_summary.hpp"
#include "engine/thread_pool.hpp"
#include "tree/tree_builder.hpp"

namespace engine::hist {

ColumnModel fitPrebins(const PrebinStats& stats, const FitTask& task, size_t column) {
  PrebinSplitter splitter(stats, task.criterion);
  ColumnModel model;
  model.kind = ColumnKind::Numeric;
  BinTable& bins = model.bins;
  bins.statsWidth = stats.statsWidth;
  if (splitter.empty()) {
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
          for (const UnivariateSplitCandidate& child : children)
            leaves[child.start] = child;
        });
    for (const auto& [start, leaf] : leaves) {
      bins.append(leaf.count, leaf.weight, splitter.statsOf(leaf), splitter.predict(leaf));
      if (leaf.upperBound != std::numeric_limits<double>::infinity()) {
        model.cuts.push_back(leaf.upperBound);
      }
    }
  }
  bins.append(stats.missingCount, stats.missingWeight, stats.missingStats,
              missingBinPrediction(task, stats.missingStats, stats.missingWeight, {}));
  return model;
}

std::vector<ColumnModel> fitHist(const std::vector<ColumnView>& columns, const FitTask& task,
                                 size_t maxHistBins, long threads) {
  checkFitTask(task, columns.size());
  if (maxHistBins < 2) throw std::invalid_argument("max_hist_bins must be >= 2");
  std::vector<ColumnModel> models(columns.size());
  forEachItem(columns.size(), resolveThreadCount(threads, columns.size()), [&](size_t c) {
    const ColumnView& view = columns[c];
    if (view.kind == ColumnKind::Categorical) {
      models[c] = fitCategorical(view, task, c);
      return;
    }
    models[c] = fitHistColumn(view, task, c, maxHistBins);
  });
  return models;
}

ColumnModel fitHistColumn(const ColumnView& view, const FitTask& task, size_t column,
                          size_t maxHistBins) {
  requireLength(view, task.sampleCount());
  const QuantileSummary summary =
      summarize(FloatColumn(view), view.length, kSummaryOversampling * maxHistBins);
  return fitPrebins(prebinStats(view, task, bordersOf(summary, maxHistBins)), task, column);
}

}  // namespace engine::hist
