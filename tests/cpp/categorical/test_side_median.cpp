#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "categorical/side_median.hpp"
#include "splitters/criterion.hpp"

namespace {

uint64_t bitsOf(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Positions of y in ascending order, ties in list order.
std::vector<size_t> stableOrder(const std::vector<float>& y) {
  std::vector<size_t> order(y.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return y[a] < y[b]; });
  return order;
}

}  // namespace

// Tied targets with weights of very different magnitudes make the sums depend on
// the order of the ties: the sorting computation keeps list order among them, so
// a side fed its targets in that order must give its error bit for bit (lists
// longer than 16 leave an unstable sort's insertion-sort path, which would show).
TEST(SideMedian, EqualsTheSortingComputationBitForBit) {
  struct WeightKind {
    const char* name;
    std::vector<float> choices;
  };
  const WeightKind kinds[] = {
      {"units and zeros", {0.0f, 1.0f, 1.0f, 2.0f}},
      {"fractions", {0.3f, 0.6f, 0.9f, 1.5f, -0.0f}},
      {"spread magnitudes", {1.1529215e18f, 100.0f, 1e-9f, 1.6e7f, 3e-5f, 0.0f}},
  };
  const float specials[] = {-0.0f, 0.0f, std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
  std::mt19937 rng(77);
  for (const WeightKind& kind : kinds) {
    for (int trial = 0; trial < 400; ++trial) {
      SCOPED_TRACE(::testing::Message() << kind.name << ", trial " << trial);
      const size_t n = 1 + rng() % 80;
      std::vector<float> y(n), w(n);
      for (size_t i = 0; i < n; ++i) {
        y[i] = static_cast<float>(rng() % 6) / 3.0f;
        if (trial % 4 == 0 && rng() % 8 == 0) y[i] = specials[rng() % 4];
        w[i] = kind.choices[rng() % kind.choices.size()];
      }
      const AbsoluteErrorResult expected = Criterion::absoluteError(y, w);

      const std::vector<size_t> order = stableOrder(y);
      if (!(expected.totalWeight > 0.0)) continue;
      SideMedian side;
      side.start(expected.totalWeight);
      for (const size_t i : order)
        side.add(y[i], w[i]);
      EXPECT_EQ(bitsOf(expected.meanAbsError), bitsOf(side.meanAbsError(expected.totalWeight)));
    }
  }
}
