/*
 * Fits a column of category codes by growing a chain of splits that each take one category out,
 * then turns the chain into a ColumnModel. Codes are first compacted into rows, one per category
 * seen; a splitter picked by the criterion grows the chain over those rows, and the rows are
 * mapped back to codes to fill the groups. A task that asks for the rate method goes to
 * fitCategoryRates before any of this.
 */
#include "engine/categorical_fit.hpp"

#include <armadillo>
#include <stdexcept>
#include <vector>

#include "categorical/categorical_classification_splitter.hpp"
#include "categorical/categorical_discretizer.hpp"
#include "categorical/categorical_regression_splitter.hpp"
#include "categorical/category_codes.hpp"
#include "engine/bin_statistics.hpp"
#include "engine/category_rate_fit.hpp"
#include "engine/category_rows.hpp"

namespace engine {

namespace {

// The value bin of every row: a split sends its row to its in-bin, the chain's last leaf takes
// every row no split took. One pass down the chain.
std::vector<size_t> binOfRows(const std::vector<RoutingNode>& nodes, size_t rows) {
  // Each split settles one row. If the root sends row 2 to bin 0, the next split sends row 0 to
  // bin 1 and the leaf has bin 2, three rows end with bins {1, 2, 0}.
  std::vector<size_t> bins(rows);
  std::vector<bool> taken(rows, false);
  const RoutingNode* node = &nodes[0];
  while (!node->isLeaf) {
    bins[node->feature] = node->inBin;
    taken[node->feature] = true;
    node = &nodes[node->outNode];
  }
  for (size_t r = 0; r < rows; ++r) {
    if (!taken[r]) bins[r] = node->bin;
  }
  return bins;
}

template <typename T>
ColumnModel modelOf(const CategoricalDiscretizer<double, T>& d, const CategoryRows& rows,
                    const FitTask& task) {
  ColumnModel model;
  model.kind = ColumnKind::Categorical;
  model.groups.resize(d.leafSamples.size());
  const std::vector<size_t> bins = binOfRows(d.routingNodes, rows.codeOfRow.size());
  // Rows stand in ascending code order, so each group comes out ascending without a sort.
  for (size_t r = 0; r < bins.size(); ++r)
    model.groups[bins[r]].push_back(rows.codeOfRow[r]);
  BinTable& table = model.bins;
  // append throws when a bin's statistics differ from this width, so it is set before the first
  // bin.
  table.statsWidth = task.statsWidth();
  for (size_t b = 0; b < d.binSampleCounts.size(); ++b) {
    // The absolute-error splitter keeps no sums: they are summed here.
    const std::vector<double>& stats = task.criterion == Criterion::AbsoluteError
                                           ? regressionSums(task, d.binSampleIndices[b])
                                           : d.binStats[b];
    table.append(d.binSampleCounts[b], d.binWeights[b], stats,
                 static_cast<double>(d.binPredictions[b]));
  }
  return model;
}

template <typename Splitter, typename T>
ColumnModel grow(Splitter& splitter, const std::vector<size_t>& features, const CategoryRows& rows,
                 const FitTask& task, size_t column) {
  CategoricalDiscretizer<double, T> d;
  d.featureIndices = features;
  const GrowthLimits limits = task.limitsOf(column);
  d.buildTree(splitter, limits.minLeafSize, limits.minGainSplit, limits.maxDepth,
              limits.maxLeafNodes);
  d.processLeaves(splitter);
  return modelOf(d, rows, task);
}

}  // namespace

ColumnModel fitCategorical(const ColumnView& view, const FitTask& task, size_t column) {
  if (task.categorical == CategoricalMethod::Rate) return fitCategoryRates(view, task, column);
  const CategoryRows rows = categoryRowsOf(view);
  const size_t rowCount = rows.codeOfRow.size();
  const CategoryCodes codes(rows.rowOfSample.data(), view.length, rowCount);
  std::vector<size_t> features(rowCount);
  // Every category seen is a split candidate, named by its row and not by its code.
  for (size_t r = 0; r < rowCount; ++r)
    features[r] = r;
  // The splitters take a weight row in either case: an unweighted task gets a one per sample, a
  // weighted one leaves this row empty and uses its own.
  const arma::Row<float> ones = task.weights.is_empty()
                                    ? arma::Row<float>(view.length, arma::fill::ones)
                                    : arma::Row<float>();
  const arma::Row<float>& weights = task.weights.is_empty() ? ones : task.weights;
  const int criterion = categoricalCode(task.criterion);
  if (isClassification(task.criterion)) {
    BasicCategoricalClassificationSplitter<CategoryCodes> splitter(
        codes, weights, features, task.labels, task.numClasses, criterion);
    return grow<decltype(splitter), unsigned long>(splitter, features, rows, task, column);
  }
  BasicCategoricalRegressionSplitter<CategoryCodes> splitter(codes, weights, features, task.targets,
                                                             criterion);
  return grow<decltype(splitter), float>(splitter, features, rows, task, column);
}

}  // namespace engine
