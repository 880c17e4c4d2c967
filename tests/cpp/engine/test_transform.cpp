#include <gtest/gtest.h>

#include <armadillo>
#include <cstdint>
#include <vector>

#include "engine/bin_lookup.hpp"
#include "engine/fit.hpp"
#include "engine/thread_pool.hpp"
#include "engine/transform.hpp"
#include "engine_tables.hpp"
#include "splitters/gini_splitter.hpp"
#include "univariate/univariate_classification_discretizer.hpp"

using engine::BinLookup;
using engine::ColumnKind;
using engine::OutType;
using engine::OutView;

namespace {

template <typename T>
OutView outOf(std::vector<T>& cells, size_t rows, size_t columns, OutType type) {
  OutView out;
  out.data = reinterpret_cast<char*>(cells.data());
  out.rows = rows;
  out.columns = columns;
  // Column-major, so a row's bins are not adjacent.
  out.rowStride = sizeof(T);
  out.columnStride = static_cast<std::ptrdiff_t>(rows * sizeof(T));
  out.type = type;
  return out;
}

}  // namespace

// Longer than one work item, so that every thread count splits the column differently.
TEST(EngineTransform, EqualsTheCoreTransformForAnyThreadCount) {
  const RandomTable table(150000, 2, 4);
  engine::FitTask task = table.task(engine::Criterion::Gini, false);
  task.maxLeafNodes = 40;
  const std::vector<engine::ColumnModel> models = engine::fit(table.views(), task, 2);
  std::vector<BinLookup> lookups;
  for (const auto& model : models)
    lookups.push_back(engine::lookupOf(model));

  const arma::Mat<float> X(const_cast<float*>(table.values.data()), table.columns, table.rows,
                           false, true);
  const arma::Row<size_t> labels(table.labels);
  for (const long threads : {1L, 2L, 4L}) {
    std::vector<uint16_t> cells(table.rows * table.columns);
    engine::transform(table.views(), lookups, outOf(cells, table.rows, 2, OutType::UInt16),
                      threads);
    for (size_t c = 0; c < table.columns; ++c) {
      UnivariateClassificationDiscretizer<GiniSplitter> d;
      arma::Col<unsigned long long> features{c};
      d.Train(X, features, labels, 3, 1, 1e-7, 0, 40, arma::Row<float>());
      arma::Row<size_t> expected;
      d.transform(X, expected);
      for (size_t r = 0; r < table.rows; ++r)
        ASSERT_EQ(cells[c * table.rows + r], expected[r]) << "row " << r << " column " << c;
    }
  }
}

TEST(EngineTransform, CodesOutsideTheTableGoToTheMissingBin) {
  const std::vector<int16_t> codes = {0, 1, 2, 3, -1, -5, 400, 2};
  engine::ColumnView view;
  view.kind = ColumnKind::Categorical;
  view.type = engine::ValueType::Int16;
  view.data = reinterpret_cast<const char*>(codes.data());
  view.stride = sizeof(int16_t);
  view.length = codes.size();
  BinLookup lookup;
  lookup.kind = ColumnKind::Categorical;
  lookup.binOfCode = {1, 0, 1, 3};
  lookup.missingBin = 3;
  std::vector<int64_t> cells(codes.size());
  engine::transform({view}, {lookup}, outOf(cells, codes.size(), 1, OutType::Int64), 1);
  EXPECT_EQ(cells, (std::vector<int64_t>{1, 0, 1, 3, 3, 3, 3, 1}));
}

TEST(EngineTransform, LookupOfACategoricalModel) {
  engine::ColumnModel model;
  model.kind = ColumnKind::Categorical;
  model.groups = {{4}, {0}, {1, 5}};
  model.bins.count = {1, 1, 2, 0};
  const BinLookup lookup = engine::lookupOf(model);
  // Code 2 and 3 were never seen: the missing bin.
  EXPECT_EQ(lookup.binOfCode, (std::vector<int64_t>{1, 2, 3, 3, 0, 2}));
  EXPECT_EQ(lookup.missingBin, 3u);
  EXPECT_EQ(engine::largestBin(lookup), 3u);
}

TEST(EngineTransform, LookupChecks) {
  struct Case {
    const char* message;
    BinLookup lookup;
  };
  BinLookup nan;
  nan.cuts = {0.0, NAN};
  BinLookup descending;
  descending.cuts = {1.0, 0.0};
  BinLookup negative;
  negative.kind = ColumnKind::Categorical;
  negative.binOfCode = {0, -2};
  const Case cases[] = {{"cuts must not be NaN", nan},
                        {"cuts must be ascending", descending},
                        {"bin_of_code must be >= 0", negative}};
  for (const Case& c : cases) {
    try {
      engine::checkLookup(c.lookup);
      ADD_FAILURE() << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}
