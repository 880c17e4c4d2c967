/*
 * Checks how a trained model sends values to bins, mostly on a model whose fields are filled in by
 * hand. A finite value goes to the first leaf whose upper edge is not below it; NaN and both
 * infinities go to the bin after the last leaf. The same table of cases is run through routeToBin,
 * which takes the values of one sample, and through transform, which reads one matrix row and
 * writes a bin per column.
 */
#include <gtest/gtest.h>

#include <armadillo>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "../test_support.hpp"
#include "splitters/gini_splitter.hpp"
#include "univariate/univariate_classification_discretizer.hpp"

namespace {

using Gini = UnivariateClassificationDiscretizer<GiniSplitter>;

const float finf = std::numeric_limits<float>::infinity();
const std::string untrained = "Cannot use discretizer outputs without first training it";

// Three leaves with upper edges 1.5, 4 and +inf; bin 3 takes missing values.
Gini threeLeaves() {
  Gini d;
  d.fitStatus = 1;
  d.treeStatus = 2;
  d.thresholds = {1.5, 4.0, std::numeric_limits<double>::infinity()};
  d.binPredictions = {0, 1, 0};
  // Three leaves and the missing-value bin make four entries.
  d.binStats.resize(4);
  d.numLeaves = 3;
  return d;
}

struct RouteCase {
  const char* name;
  float value;
  size_t bin;
};

// 1.5000001f rounds to the next float above 1.5, the tightest test of the inclusive edge. The
// largest float is still finite and so belongs to the last leaf, not to the missing-value bin.
const std::vector<RouteCase> routeCases = {
    {"on the first edge", 1.5f, 0},       {"just above the first edge", 1.5000001f, 1},
    {"far below", -1000.0f, 0},           {"on the second edge", 4.0f, 1},
    {"above every finite edge", 5.0f, 2}, {"largest float", 3.4028235e38f, 2},
    {"NaN", std::nanf(""), 3},            {"+infinity", finf, 3},
    {"-infinity", -finf, 3},
};

TEST(UnivariateRouting, RouteToBinUsesInclusiveUpperEdges) {
  const Gini d = threeLeaves();
  for (const RouteCase& c : routeCases) EXPECT_EQ(d.routeToBin({c.value}), c.bin) << c.name;
  // The second entry, 0, would belong in bin 0, so the answer 2 shows that the first one decides.
  EXPECT_EQ(d.routeToBin({5, 0}), 2u);
  const InnerDiscretizerBase<double>& base = d;
  EXPECT_EQ(base.routeToBin({5}), 2u);
}

TEST(UnivariateRouting, TransformRoutesTheTrainedRow) {
  Gini d = threeLeaves();
  d.featureIndex = 1;
  arma::Mat<float> X(3, routeCases.size(), arma::fill::zeros);
  for (size_t i = 0; i < routeCases.size(); ++i) X(1, i) = routeCases[i].value;
  // The output starts with the wrong length, so transform has to resize it.
  arma::Row<size_t> out = {99};
  const ClassificationDiscretizer& viaInterface = d;
  viaInterface.transform(X, out);
  ASSERT_EQ(out.n_elem, routeCases.size());
  for (size_t i = 0; i < routeCases.size(); ++i) {
    EXPECT_EQ(out[i], routeCases[i].bin) << routeCases[i].name;
  }

  d.transform(arma::Mat<float>(2, 0), out);
  EXPECT_EQ(out.n_elem, 0u);
}

TEST(UnivariateRouting, RefusedCalls) {
  Gini d = threeLeaves();
  EXPECT_EQ(messageOf([&] { d.routeToBin({}); }), "featureValues is empty");

  // With three rows, index 3 is the first one out of range.
  d.featureIndex = 3;
  arma::Row<size_t> out = {7, 7};
  EXPECT_THROW(d.transform(arma::Mat<float>(3, 2, arma::fill::zeros), out),
               std::invalid_argument);
  EXPECT_EQ(messageOf([&] { d.transform(arma::Mat<float>(3, 2), out); }),
            "Trained feature must be an index < X.n_rows");
  EXPECT_TRUE(arma::all(out == arma::Row<size_t>({7, 7})));

  const Gini fresh;
  EXPECT_EQ(fresh.getNumLeaves(), 0u);
  // The values are empty too, so this also fixes the order of the checks: the missing training is
  // reported first.
  EXPECT_EQ(messageOf([&] { fresh.routeToBin({}); }), untrained);
  EXPECT_EQ(messageOf([&] { fresh.transform(arma::Mat<float>(1, 1), out); }), untrained);
  EXPECT_EQ(messageOf([&] { fresh.getBinPredictions(); }), untrained);
}

TEST(UnivariateRouting, SingleLeafTakesEveryFiniteValue) {
  Gini d;
  arma::Mat<float> X = {{3, 3, std::nanf("")}};
  arma::Col<unsigned long long> features = {0};
  d.Train(X, features, arma::Row<size_t>{0, 1, 1}, 2, 1, 1e-7, 0, 0, arma::Row<float>());
  // Equal values cannot be separated, so only the +infinity edge exists and bin 1 is the
  // missing-value bin.
  ASSERT_EQ(d.thresholds.size(), 1u);
  arma::Row<size_t> out;
  d.transform(arma::Mat<float>{{-1e30f, 0, 1e30f, finf, -finf}}, out);
  EXPECT_TRUE(arma::all(out == arma::Row<size_t>({0, 0, 0, 1, 1})));
}

}  // namespace
