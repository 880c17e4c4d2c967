// The loss of every group from each cost, against hand-derived values and,
// for absolute error, against sorting each group's rows.

#include <gtest/gtest.h>

#include <armadillo>
#include <cmath>
#include <random>
#include <vector>

#include "engine/grouping/absolute_error_cost.hpp"
#include "engine/grouping/class_impurity_cost.hpp"
#include "engine/grouping/information_value_cost.hpp"
#include "engine/grouping/squared_error_cost.hpp"
#include "splitters/criterion.hpp"
#include "wavelet/wavelet_tree_mae.hpp"

namespace {

// losses[first][last - first] for every group.
std::vector<std::vector<double>> allLosses(const GroupCost& cost) {
  std::vector<std::vector<double>> rows;
  for (int first = 0; first < cost.size(); ++first) {
    rows.emplace_back(cost.size() - first);
    cost.lossesFrom(first, rows.back().data());
  }
  return rows;
}

TEST(GroupCosts, HandDerivedLossesOfEveryGroup) {
  // Two prebins; the second has no event, so both its classes get half a unit:
  // IV = (pe - pn) ln(pe / pn) with pe = 0.5 / 2, pn = 4.5 / 6.
  const double ivFirst = -(2.0 / 3.0) * std::log(3.0);
  const double ivSecondSmoothed = -0.5 * std::log(3.0);
  struct Case {
    const char* name;
    std::unique_ptr<GroupCost> cost;
    std::vector<std::vector<double>> expected;
  };
  Case cases[] = {
      {"information value, empty class smoothed, whole column has IV 0",
       std::make_unique<InformationValueCost>(std::vector<double>{2, 0}, std::vector<double>{2, 4}),
       {{ivFirst, 0.0}, {ivSecondSmoothed}}},
      {"information value of a column with no event is 0",
       std::make_unique<InformationValueCost>(std::vector<double>{0, 0}, std::vector<double>{2, 4}),
       {{0.0, 0.0}, {0.0}}},
      // class weights (2,0,0) and (0,1,1): Gini 0, 0.5 and 1 - 6/16 over weights 2, 2, 4
      {"gini",
       std::make_unique<ClassImpurityCost>(std::vector<double>{2, 0, 0, 0, 1, 1}, 3,
                                           ClassImpurity::Gini),
       {{0.0, 2.5}, {1.0}}},
      // entropy 0, 1 and 1.5 bits over weights 2, 2, 4
      {"entropy",
       std::make_unique<ClassImpurityCost>(std::vector<double>{2, 0, 0, 0, 1, 1}, 3,
                                           ClassImpurity::Entropy),
       {{0.0, 6.0}, {2.0}}},
      // rows y = 1, 3 (w = 1) and y = 5 (w = 2): means 2, 5 and 3.5
      {"squared error",
       std::make_unique<SquaredErrorCost>(std::vector<double>{2, 2}, std::vector<double>{4, 10},
                                          std::vector<double>{10, 50}),
       {{2.0, 11.0}, {0.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto losses = allLosses(*c.cost);
    ASSERT_EQ(losses.size(), c.expected.size());
    for (size_t i = 0; i < losses.size(); ++i) {
      for (size_t j = 0; j < losses[i].size(); ++j) {
        EXPECT_NEAR(losses[i][j], c.expected[i][j], 1e-14) << "group " << i << ".." << i + j;
      }
    }
  }
  // IV is maximised: the reported objective is the negated loss.
  EXPECT_EQ(InformationValueCost({1}, {1}).objective(-0.25), 0.25);
}

TEST(GroupCosts, AbsoluteErrorThroughTheWaveletTreeEqualsSortingEachGroup) {
  for (const bool realValues : {false, true}) {
    std::mt19937_64 rng(realValues ? 7 : 11);
    std::uniform_int_distribution<int> small(0, 5);
    std::uniform_real_distribution<float> real(-3.0f, 3.0f);
    const int n = 60;
    arma::Row<float> y(n), w(n);
    for (int i = 0; i < n; ++i) {
      // Integer targets and unit weights split the weight in half often: the
      // median is then the midpoint of two values.
      y[i] = realValues ? real(rng) : static_cast<float>(small(rng));
      w[i] = realValues ? 0.25f + std::fabs(real(rng)) : 1.0f;
    }
    std::vector<int> starts{0};
    while (starts.back() < n) {
      starts.push_back(std::min(n, starts.back() + 1 + small(rng)));
    }
    const WaveletTreeMAE tree(y, w);
    const AbsoluteErrorCost cost(tree, starts);
    const auto losses = allLosses(cost);
    for (int first = 0; first < cost.size(); ++first) {
      for (int last = first; last < cost.size(); ++last) {
        const std::vector<float> ys(y.begin() + starts[first], y.begin() + starts[last + 1]);
        const std::vector<float> ws(w.begin() + starts[first], w.begin() + starts[last + 1]);
        const AbsoluteErrorResult direct = Criterion::absoluteError(ys, ws);
        const double expected = direct.meanAbsError * direct.totalWeight;
        EXPECT_NEAR(losses[first][last - first], expected, 1e-12 * std::max(1.0, expected))
            << "real " << realValues << " group " << first << ".." << last;
      }
    }
  }
}

}  // namespace
