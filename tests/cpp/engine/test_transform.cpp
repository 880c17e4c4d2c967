/*
 * Checks the step from a fitted model to bin numbers. lookupOf turns a ColumnModel into a
 * BinLookup, and engine::transform applies one lookup per column view and writes the bins into
 * memory described by an OutView. The results are compared with the core's transform, with
 * hand-written tables for categorical codes, and between output types and memory layouts.
 * checkLookup is tested apart, on lookups that it has to refuse.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <armadillo>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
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

// The view borrows the cells, so the vector must hold rows * columns of them and keep its memory
// while the view is used. The caller has to name the output type that matches T, since nothing
// here ties the two together.
template <typename T>
OutView outOf(std::vector<T>& cells, size_t rows, size_t columns, OutType type) {
  OutView out;
  out.data = reinterpret_cast<char*>(cells.data());
  out.rows = rows;
  out.columns = columns;
  // Column-major, so a row's bins are not adjacent.
  out.rowStride = sizeof(T);
  // Strides count bytes. With 150000 rows of uint16_t, column 1 starts 300000 bytes in, which is
  // cell c * rows + r for c = 1 and r = 0.
  out.columnStride = static_cast<std::ptrdiff_t>(rows * sizeof(T));
  out.type = type;
  return out;
}

}  // namespace

// Longer than one work item, so that every thread count splits the column differently.
TEST(EngineTransform, EqualsTheCoreTransformForAnyThreadCount) {
  const RandomTable table(150000, 2, 4);
  engine::FitTask task = table.task(engine::Criterion::Gini, false);
  // Must equal the 40 passed to Train below, or the core could end up with other cuts than the
  // engine.
  task.maxLeafNodes = 40;
  const std::vector<engine::ColumnModel> models = engine::fit(table.views(), task, 2);
  std::vector<BinLookup> lookups;
  for (const auto& model : models)
    lookups.push_back(engine::lookupOf(model));

  // Borrows the row-major table without a copy. Armadillo reads it by column, so the features
  // become the rows of X.
  const arma::Mat<float> X(const_cast<float*>(table.values.data()), table.columns, table.rows,
                           false, true);
  const arma::Row<size_t> labels(table.labels);
  for (const long threads : {1L, 2L, 4L}) {
    // Made anew and zeroed for each thread count, so bins left from an earlier pass cannot hide
    // rows that a later one skipped.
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
  // Indexed by code: 0, 1 and 2 go to bins 1, 0 and 1, and code 3 is listed with the missing bin
  // itself. The negative codes and 400 have no entry here, so they take missingBin, which is 3 as
  // well.
  lookup.binOfCode = {1, 0, 1, 3};
  lookup.missingBin = 3;
  std::vector<int64_t> cells(codes.size());
  engine::transform({view}, {lookup}, outOf(cells, codes.size(), 1, OutType::Int64), 1);
  EXPECT_EQ(cells, (std::vector<int64_t>{1, 0, 1, 3, 3, 3, 3, 1}));
}

TEST(EngineTransform, LookupOfACategoricalModel) {
  engine::ColumnModel model;
  model.kind = ColumnKind::Categorical;
  // The position of a group is its bin, so code 4 goes to bin 0, code 0 to bin 1, and codes 1 and
  // 5 to bin 2. The largest code is 5, so the table has six entries.
  model.groups = {{4}, {0}, {1, 5}};
  // Three groups and, last, the missing bin. It holds no rows but still has its place, so its
  // number is 3.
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
  // NaN needs a check of its own: each comparison with it is false, so a test for a cut smaller
  // than the one before would let it through.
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

// Byte output of columns with many cuts takes its own path: its bins must be those of a wider
// output, special codes included, whether the bytes of a column are contiguous or strided and
// whether the values are float32 or rounded from float64.
TEST(EngineTransform, ByteOutputEqualsAWiderOne) {
  // An odd count, so that work done in even-sized blocks leaves a remainder.
  const size_t rows = 70001;
  std::mt19937 rng(7);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<double> cuts(240);
  for (double& c : cuts)
    c = normal(rng);
  std::sort(cuts.begin(), cuts.end());
  // The third code equals a cut, so a value there has both an ordinary bin and a special one, and
  // the outputs must agree on which it gets.
  const std::vector<float> specials = {-2.0f, 3.25f, static_cast<float>(cuts[120])};
  std::uniform_int_distribution<int> pick(0, 19);
  std::uniform_int_distribution<size_t> anyCut(0, cuts.size() - 1);
  std::vector<float> floats(rows);
  for (float& v : floats) {
    // Twenty equally likely kinds: 0 is NaN, 1 an infinity of either sign, 2 a special code, 3 the
    // float just below a cut, 4 and 5 the float just above one, 6 and 7 the cut itself, and the
    // other twelve a plain draw. Values next to a cut are where two paths would first disagree.
    const int kind = pick(rng);
    const float near = static_cast<float>(cuts[anyCut(rng)]);
    v = kind == 0   ? std::numeric_limits<float>::quiet_NaN()
        : kind == 1 ? std::numeric_limits<float>::infinity() * (normal(rng) < 0 ? -1.0f : 1.0f)
        : kind == 2 ? specials[anyCut(rng) % specials.size()]
        : kind < 6  ? std::nextafter(near, kind == 3 ? -1e30f : 1e30f)
        : kind < 8  ? near
                    : normal(rng);
  }
  // Widening is exact and rounding back to float restores the same value, so both columns hold the
  // same data.
  const std::vector<double> doubles(floats.begin(), floats.end());
  engine::ColumnView single;
  single.data = reinterpret_cast<const char*>(floats.data());
  single.stride = sizeof(float);
  single.length = rows;
  engine::ColumnView wide = single;
  wide.type = engine::ValueType::Float64;
  wide.data = reinterpret_cast<const char*>(doubles.data());
  wide.stride = sizeof(double);
  BinLookup lookup;
  lookup.cuts = cuts;
  lookup.specials = engine::SpecialCodes({{specials[0], specials[1]}, {specials[2]}});
  // 240 cuts make the value bins 0 to 240, the two groups of special codes take 241 and 242, and
  // missing values get 243. The largest bin therefore still fits into a byte.
  lookup.missingBin = cuts.size() + 3;
  const std::vector<engine::ColumnView> views = {single, wide};
  const std::vector<BinLookup> lookups = {lookup, lookup};

  std::vector<uint16_t> expected(rows * 2);
  engine::transform(views, lookups, outOf(expected, rows, 2, OutType::UInt16), 2);
  std::vector<uint8_t> columnMajor(rows * 2);
  engine::transform(views, lookups, outOf(columnMajor, rows, 2, OutType::UInt8), 2);
  std::vector<uint8_t> rowMajor(rows * 2);
  OutView strided = outOf(rowMajor, rows, 2, OutType::UInt8);
  // Row-major bytes: the cell of row r and column c lies at r * 2 + c, so the two columns are
  // interleaved and neither is contiguous.
  strided.rowStride = 2;
  strided.columnStride = 1;
  engine::transform(views, lookups, strided, 2);
  for (size_t c = 0; c < 2; ++c) {
    for (size_t r = 0; r < rows; ++r) {
      const uint16_t bin = expected[c * rows + r];
      ASSERT_EQ(columnMajor[c * rows + r], bin) << "row " << r << " column " << c;
      ASSERT_EQ(rowMajor[r * 2 + c], bin) << "row " << r << " column " << c;
    }
  }
}
