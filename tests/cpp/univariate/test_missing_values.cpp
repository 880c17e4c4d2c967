#include <gtest/gtest.h>

#include <armadillo>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "univariate/missing_values.hpp"

namespace {

using Order = std::vector<unsigned long long>;

Order toVector(const arma::Col<unsigned long long>& order) {
  return Order(order.begin(), order.end());
}

TEST(SortIndexFiniteFirst, FiniteAscendingThenMissingInColumnOrder) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::vector<float> values;
    Order order;
    size_t numFinite;
  };
  const std::vector<Case> cases = {
      {"one NaN", {3, std::nanf(""), 1, 2}, {2, 3, 0, 1}, 3},
      {"NaN and both infinities", {inf, 2, std::nanf(""), -inf, 1}, {4, 1, 0, 2, 3}, 2},
      {"only missing", {std::nanf(""), inf}, {0, 1}, 0},
      {"empty", {}, {}, 0},
      {"largest float is finite", {std::numeric_limits<float>::max(), -1}, {1, 0}, 2},
  };
  for (const Case& c : cases) {
    const auto result = missing_values::sort_index_finite_first(arma::Row<float>(c.values));
    EXPECT_EQ(toVector(result.first), c.order) << c.name;
    EXPECT_EQ(result.second, c.numFinite) << c.name;
  }
}

TEST(OrderSampleWeights, FollowsTheOrderOrDefaultsToOne) {
  const arma::Col<unsigned long long> order = {2, 0};
  const arma::Row<float> none;
  EXPECT_TRUE(arma::all(orderSampleWeights(order, none) == arma::Row<float>({1, 1})));
  const arma::Row<float> weights = {0.5f, 3, 2};
  EXPECT_TRUE(arma::all(orderSampleWeights(order, weights) == arma::Row<float>({2, 0.5f})));

  const arma::Row<float> tooShort = {1, 1};
  try {
    orderSampleWeights(order, tooShort);
    FAIL() << "an index past the weights must be refused";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "sample_weights index out of range for training sample order");
  }
}

}  // namespace
