/*
 * Tests fits under column constraints: user cuts, special codes, a limit on bins and a trend. Two
 * tests call the numeric and categorical grouped fits directly on small columns whose bins can be
 * worked out by hand; the last goes through engine::fit with one set of constraints per column. In
 * the resulting bin table the value bins come first, then the special bins, then the missing bin.
 */
#include <gtest/gtest.h>

#include <armadillo>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "engine/engine_tables.hpp"
#include "engine/fit.hpp"
#include "engine/scorecard/grouped_fit.hpp"

using engine::ColumnConstraints;
using engine::ColumnKind;
using engine::ColumnView;
using engine::Criterion;
using engine::FitTask;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

ColumnView floatView(const std::vector<float>& values) {
  ColumnView v;
  v.data = reinterpret_cast<const char*>(values.data());
  v.stride = sizeof(float);
  v.length = values.size();
  return v;
}

// No weights are set, so the statistics expected below are plain row counts per class.
FitTask binaryTask(const std::vector<size_t>& labels) {
  FitTask task;
  task.criterion = Criterion::Gini;
  task.numClasses = 2;
  task.labels = arma::Row<size_t>(labels);
  return task;
}

std::vector<double> statsOf(const engine::BinTable& bins, size_t b) {
  // stats is one flat array with statsWidth entries per bin: with two classes, bin 2 covers
  // entries 4 and 5.
  return {bins.stats.begin() + static_cast<long>(b * bins.statsWidth),
          bins.stats.begin() + static_cast<long>((b + 1) * bins.statsWidth)};
}

}  // namespace

TEST(GroupedFit, SpecialCodesAndUserCutsMakeBinsOfTheirOwn) {
  // Two bins at most and a forced cut at 3.5 leave one partition: {1,2,3} and {4,5,6}. The
  // code -999 has its own bin, between the value bins and the missing bin.
  const std::vector<float> x{1, 2, 3, 4, 5, 6, -999, -999, kNaN};
  // Values 1, 2, 3 carry labels 0, 0, 1 and values 4, 5, 6 carry 0, 1, 1; both -999 rows are 1 and
  // the NaN row is 0. The statistics checked below follow from this.
  const FitTask task = binaryTask({0, 0, 1, 0, 1, 1, 1, 1, 0});
  ColumnConstraints c;
  c.grouping.maxBins = 2;
  c.userSplits = {3.5};
  c.specialGroups = {{-999.0}};
  const engine::ColumnModel g = engine::fitGroupedNumeric(floatView(x), task, 0, c);
  EXPECT_EQ(g.cuts, std::vector<double>{3.5});
  EXPECT_EQ(g.specials.size(), 1u);
  EXPECT_TRUE(g.relaxed.empty());
  const engine::BinTable& bins = g.bins;
  ASSERT_EQ(bins.size(), 4u);
  EXPECT_EQ(bins.count, (std::vector<uint64_t>{3, 3, 2, 1}));
  EXPECT_EQ(statsOf(bins, 0), (std::vector<double>{2, 1}));
  EXPECT_EQ(statsOf(bins, 1), (std::vector<double>{1, 2}));
  EXPECT_EQ(statsOf(bins, 2), (std::vector<double>{0, 2}));
  EXPECT_EQ(statsOf(bins, 3), (std::vector<double>{1, 0}));
  // The prediction is the class with the larger count: (2, 1) gives 0, while (1, 2) and (0, 2)
  // give 1.
  EXPECT_EQ(bins.prediction, (std::vector<double>{0, 1, 1, 0}));
}

TEST(GroupedFit, CategoriesAreGroupedInEventRateOrder) {
  // Codes 0..3 with event rates 0.9, 0.1, 0.5 and 0.15 (20 rows each); code -1 is missing.
  const int rates[] = {18, 2, 10, 3};
  std::vector<int32_t> codes;
  std::vector<size_t> labels;
  for (int code = 0; code < 4; ++code) {
    for (int r = 0; r < 20; ++r) {
      codes.push_back(code);
      // The first rates[code] rows of each block are events, so code 0 gets 18 of 20.
      labels.push_back(r < rates[code] ? 1 : 0);
    }
  }
  codes.push_back(-1);
  labels.push_back(1);
  ColumnView v;
  v.kind = ColumnKind::Categorical;
  v.type = engine::ValueType::Int32;
  // The address is taken after the last push_back, since a reallocation would leave the view
  // dangling.
  v.data = reinterpret_cast<const char*>(codes.data());
  v.stride = sizeof(int32_t);
  v.length = codes.size();
  v.numCategories = 4;
  FitTask task = binaryTask(labels);
  ColumnConstraints c;
  c.grouping.maxBins = 3;
  const engine::ColumnModel g = engine::fitGroupedCategorical(v, task, 0, c);
  // The merged group has 5 events in 40 rows, so the group rates rise as 0.125, 0.5, 0.9.
  EXPECT_EQ(g.trend, Trend::Ascending);
  const auto& groups = g.groups;
  ASSERT_EQ(groups.size(), 3u);
  // 1 and 3 (rates 0.1 and 0.15) merge: the least IV is lost.
  EXPECT_EQ(groups[0], (std::vector<int64_t>{1, 3}));
  EXPECT_EQ(groups[1], (std::vector<int64_t>{2}));
  EXPECT_EQ(groups[2], (std::vector<int64_t>{0}));
  EXPECT_EQ(g.bins.count, (std::vector<uint64_t>{40, 20, 20, 1}));
}

TEST(GroupedFit, ThreadsDoNotChangeTheModels) {
  const RandomTable table(400, 4, 17);
  for (const Criterion criterion :
       {Criterion::Gini, Criterion::SquaredError, Criterion::AbsoluteError}) {
    FitTask task = table.task(criterion, true);
    // Up to 12 leaves but at most 4 value bins are allowed, so a tree that uses its leaves has to
    // be reduced by the grouping.
    task.maxLeafNodes = 12;
    std::vector<ColumnConstraints> constraints(table.columns);
    for (auto& c : constraints) {
      c.grouping.trend = engine::isClassification(criterion) ? Trend::None : Trend::Peak;
      c.grouping.maxBins = 4;
      // Codes 0 and 1 share one special group, and 2 has its own.
      c.specialGroups = {{0.0, 1.0}, {2.0}};
    }
    task.constraints = constraints;
    const auto one = engine::fit(table.views(), task, 1);
    const auto two = engine::fit(table.views(), task, 2);
    for (size_t j = 0; j < table.columns; ++j) {
      EXPECT_TRUE(one[j] == two[j]) << "column " << j;
      // The number of value bins is one more than the number of cuts; special and missing bins do
      // not count towards maxBins.
      EXPECT_LE(one[j].cuts.size() + 1, 4u);
      // Every row is in exactly one bin.
      uint64_t rows = 0;
      for (const uint64_t count : one[j].bins.count)
        rows += count;
      EXPECT_EQ(rows, table.rows);
    }
  }
}
