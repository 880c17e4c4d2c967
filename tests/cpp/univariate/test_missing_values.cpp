/*
 * Tests how a feature column is prepared for training: finite values are sorted together with
 * their positions, missing ones are set aside, and sample weights are put into the sorted order.
 * Missing covers NaN and both infinities. The sort is checked on small literal cases and then
 * against std::stable_sort on random columns of sizes and value patterns meant to reach its
 * different passes. Fixed seeds make the random inputs the same on each run with a given standard
 * library.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <armadillo>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "univariate/missing_values.hpp"

namespace {

using Order = std::vector<unsigned long long>;

// The finite values' positions in sorted order, then the missing values' in column order.
Order finiteFirst(const std::vector<float>& values, size_t& numFinite) {
  // Stride 1 reads the vector as a contiguous column.
  const missing_values::SortedValues sorted =
      missing_values::sortFinite(values.data(), values.size(), 1);
  Order order(sorted.order.begin(), sorted.order.end());
  order.insert(order.end(), sorted.missing.begin(), sorted.missing.end());
  // Joining the two lists loses the border between them, so the number of finite values is
  // returned apart.
  numFinite = sorted.order.n_elem;
  return order;
}

// For {3, NaN, 1, 2} the finite values 1, 2, 3 sit at positions 2, 3, 0, and the NaN at 1 follows.
// Infinities are not sorted to the ends: {inf, 2, NaN, -inf, 1} gives 4, 1 and then 0, 2, 3 in
// column order.
TEST(SortFinite, FiniteAscendingThenMissingInColumnOrder) {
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
    size_t numFinite = 0;
    EXPECT_EQ(finiteFirst(c.values, numFinite), c.order) << c.name;
    EXPECT_EQ(numFinite, c.numFinite) << c.name;
  }
}

// Values that stress an order built on bit patterns: both zeros, subnormals, the extremes, many
// ties, and the three kinds of missing value.
std::vector<float> awkwardValues(std::mt19937& rng, size_t n) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> special = {0.0f,
                                      -0.0f,
                                      std::numeric_limits<float>::denorm_min(),
                                      -std::numeric_limits<float>::denorm_min(),
                                      std::numeric_limits<float>::min(),
                                      std::numeric_limits<float>::max(),
                                      std::numeric_limits<float>::lowest(),
                                      std::nanf(""),
                                      inf,
                                      -inf};
  std::uniform_int_distribution<int> kind(0, 3);
  // With factors between -1 and 1, these exponents run from results that round to zero, through
  // subnormals, up to magnitudes of at most 2^127, so this branch adds no infinities.
  std::uniform_int_distribution<int> exponent(-150, 127);
  std::uniform_real_distribution<float> unit(-1, 1);
  std::vector<float> values(n);
  for (float& v : values) {
    switch (kind(rng)) {
      case 0:
        v = special[rng() % special.size()];
        break;
      case 1:
        // Whole numbers from -3 to 3, which give many ties in a long column.
        v = static_cast<float>(static_cast<int>(rng() % 7) - 3);
        break;
      case 2:
        v = std::ldexp(unit(rng), exponent(rng));
        break;
      default:
        v = unit(rng);
    }
  }
  return values;
}

// Eight levels in [2, 4): their keys differ in a single digit, so the sort skips all others and
// ends after one pass, in its scratch buffer.
std::vector<float> fewLevels(std::mt19937& rng, size_t n) {
  std::vector<float> values(n);
  for (float& v : values)
    v = 2.0f + 0.25f * static_cast<float>(rng() % 8);
  return values;
}

// Values in [1, 2) on a grid of 2^-12: their keys differ in two digits, so the sort takes two
// passes, the one count of passes whose first cannot borrow the output's room.
std::vector<float> twoDigits(std::mt19937& rng, size_t n) {
  std::vector<float> values(n);
  for (float& v : values)
    v = 1.0f + static_cast<float>(rng() % 4096) / 4096.0f;
  return values;
}

TEST(SortFinite, EqualValuesKeepTheirColumnOrder) {
  std::mt19937 rng(77);
  std::vector<std::vector<float>> inputs;
  // Short inputs, and long ones for the wide-digit passes.
  for (size_t n : {0, 1, 5, 200, 257, 3000, (1 << 18) + 5})
    inputs.push_back(awkwardValues(rng, n));
  for (size_t n : {300, (1 << 18) + 5}) {
    inputs.push_back(fewLevels(rng, n));
    inputs.push_back(twoDigits(rng, n));
  }
  for (const std::vector<float>& values : inputs) {
    const size_t n = values.size();
    // This is the reference answer. Walking the positions upwards leaves both lists in column
    // order, which is already the final order for the missing ones.
    Order finite;
    Order missing;
    for (size_t p = 0; p < n; ++p) {
      (missing_values::isMissing(values[p]) ? missing : finite).push_back(p);
    }
    // -0.0 and 0.0 compare equal here, so they must keep their column order. A sort on raw bit
    // patterns would separate them.
    std::stable_sort(finite.begin(), finite.end(),
                     [&](size_t a, size_t b) { return values[a] < values[b]; });
    Order expected = finite;
    expected.insert(expected.end(), missing.begin(), missing.end());

    size_t numFinite = 0;
    EXPECT_EQ(finiteFirst(values, numFinite), expected) << n;
    EXPECT_EQ(numFinite, finite.size()) << n;
  }
}

TEST(SortFinite, ReadsEveryStrideAndReturnsTheValuesBitForBit) {
  std::mt19937 rng(78);
  const size_t n = 1000;
  const size_t stride = 3;
  const std::vector<float> values = awkwardValues(rng, n);
  // The column sits at offset 1 of every group of three, and the other cells hold 99, so a wrong
  // stride or offset brings in values that fail the checks below. The last read is at 999 * 3 + 1
  // = 2998, inside the 3000 cells.
  std::vector<float> matrix(n * stride, 99.0f);
  for (size_t p = 0; p < n; ++p)
    matrix[p * stride + 1] = values[p];

  const missing_values::SortedValues sorted = missing_values::sortFinite(&matrix[1], n, stride);
  // Must stop the test on failure, since the loop indexes both arrays up to the length of one.
  ASSERT_EQ(sorted.values.n_elem, sorted.order.n_elem);
  for (size_t k = 0; k < sorted.order.n_elem; ++k) {
    const float expected = values[sorted.order[k]];
    // Same bits, so a -0.0 stays -0.0.
    ASSERT_EQ(std::memcmp(&sorted.values[k], &expected, sizeof(float)), 0) << k;
    if (k > 0) {
      ASSERT_LE(sorted.values[k - 1], sorted.values[k]) << k;
    }
  }
  for (size_t p : sorted.missing)
    EXPECT_TRUE(missing_values::isMissing(values[p]));
  // Sorted and missing positions together account for the whole column, so none was dropped.
  EXPECT_EQ(sorted.order.n_elem + sorted.missing.size(), n);
  EXPECT_TRUE(std::is_sorted(sorted.missing.begin(), sorted.missing.end()));
}

TEST(OrderSampleWeights, FollowsTheOrderOrDefaultsToOne) {
  const arma::Col<unsigned long long> order = {2, 0};
  const arma::Row<float> none;
  EXPECT_TRUE(arma::all(orderSampleWeights(order, none) == arma::Row<float>({1, 1})));
  const arma::Row<float> weights = {0.5f, 3, 2};
  EXPECT_TRUE(arma::all(orderSampleWeights(order, weights) == arma::Row<float>({2, 0.5f})));

  // Index 2 needs at least three weights. A vector that is too short is refused, unlike an empty
  // one, which gives the default.
  const arma::Row<float> tooShort = {1, 1};
  try {
    orderSampleWeights(order, tooShort);
    FAIL() << "an index past the weights must be refused";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "sample_weights index out of range for training sample order");
  }
}

}  // namespace
