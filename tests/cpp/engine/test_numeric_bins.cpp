/*
 * Checks the numeric binning against its plain definition, by which a value's bin is the number of
 * cuts below it. expectReferenceBins makes awkward values around a set of cuts, bins them in one
 * batch with NumericBins and compares each with referenceBin. The cut sets vary in number and
 * spacing to reach the count over every cut, the search and the table of CutBuckets.
 * leastFloatAbove has its own table of cases, since it turns a double cut into a float bound: a
 * finite float exceeds the cut exactly when it is at least that bound.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "bin_reference.hpp"
#include "engine/numeric_bins.hpp"

using engine::leastFloatAbove;
using engine::NumericBins;

using bin_reference::adversarialValues;
using bin_reference::down;
using bin_reference::kInf;
using bin_reference::kMax;
using bin_reference::kTiny;
using bin_reference::referenceBin;
using bin_reference::up;

namespace {

// The values are repeated so that vector kernels and their one-by-one tails both see them.
void expectReferenceBins(const std::vector<double>& cuts) {
  const std::vector<float> once = adversarialValues(cuts);
  std::vector<float> values;
  for (int copy = 0; copy < 3; ++copy)
    values.insert(values.end(), once.begin(), once.end());
  // The extra third makes the batch an uneven length: 30 values become 90 + 10 = 100. The copies
  // also put the same value at different places in the batch.
  values.insert(values.end(), once.begin(), once.begin() + once.size() / 3);
  std::vector<uint32_t> bins(values.size());
  NumericBins(cuts).binsOf(values.data(), bins.data(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    ASSERT_EQ(bins[i], referenceBin(cuts, values[i]))
        << "value " << values[i] << " with " << cuts.size() << " cuts";
  }
}

}  // namespace

TEST(LeastFloatAbove, Table) {
  struct Case {
    const char* name;
    double cut;
    float expected;
  };
  // The result is strictly above the cut, which is not the same as rounding it. 0.1f already
  // exceeds 0.1 and is the answer, while 0.7f lies below 0.7 and the next float is needed. The
  // midway cut would round to even, down to 1, yet its answer is the float after 1.
  const Case cases[] = {
      {"a float: the next one", 0.5, up(0.5f)},
      {"+0: the least subnormal", 0.0, kTiny},
      {"-0 equals +0", -0.0, kTiny},
      {"0.1 rounds up to 0.1f", 0.1, 0.1f},
      {"0.7 rounds down: the float above it", 0.7, up(0.7f)},
      {"midway between two floats", 0.5 * 1.0 + 0.5 * static_cast<double>(up(1.0f)), up(1.0f)},
      {"the largest float: nothing finite above", static_cast<double>(kMax), kInf},
      {"beyond the float range", 1e300, kInf},
      {"below the float range: every finite float", -1e300, -kMax},
      {"-inf", -std::numeric_limits<double>::infinity(), -kMax},
      {"+inf", std::numeric_limits<double>::infinity(), kInf},
      {"a subnormal cut", static_cast<double>(kTiny), 2 * kTiny},
      {"half the least subnormal", static_cast<double>(kTiny) / 2, kTiny},
  };
  for (const Case& c : cases) {
    const float got = leastFloatAbove(c.cut);
    // Compares bit patterns, so a zero of the wrong sign would not pass as equal.
    EXPECT_EQ(std::memcmp(&got, &c.expected, sizeof(float)), 0)
        << c.name << ": got " << got << ", expected " << c.expected;
  }
}

TEST(NumericBins, EqualTheDefinitionOnAdversarialValues) {
  const double tiny = kTiny;
  // With no cuts every value falls into bin 0. With -0.0 and the least subnormal as cuts, both
  // zeros go to bin 0 and the subnormal itself to bin 1, as a value equal to a cut stays left of
  // it.
  const std::vector<std::vector<double>> cutSets = {
      {},
      {0.0},
      {-0.0, tiny},
      {-1.5, 0.1, 0.5 * 1.0 + 0.5 * static_cast<double>(up(1.0f)), 1e30},
      {-1e300, 0.0, static_cast<double>(kMax), 1e300},
      {1.0, 1.0, 2.0},  // equal cuts: the bin between them stays empty
  };
  for (const auto& cuts : cutSets)
    expectReferenceBins(cuts);
}

TEST(NumericBins, SearchPathEqualsTheDefinition) {
  // Around the number of cuts where the count over every cut gives way to a search, including
  // cuts a float cannot hold.
  std::mt19937_64 rng(3);
  std::normal_distribution<double> normal(0.0, 10.0);
  for (const size_t n : {100, 128, 129, 300, 1000}) {
    std::vector<double> cuts(n);
    for (double& c : cuts)
      c = normal(rng);
    // Set before the sort, as the cuts must ascend. No finite float lies at or below -1e300, so
    // bin 0 gets no finite value.
    cuts[0] = -1e300;
    cuts[n / 2] = 0.0;
    std::sort(cuts.begin(), cuts.end());
    expectReferenceBins(cuts);
  }
}

TEST(CutBuckets, EqualTheDefinitionWhereverTheCutsLie) {
  // Past the count over every cut: spread cuts take the table, cuts crowded into a few
  // floats of a wide range (or repeated) leave it for the search; both must give the
  // definition's bins.
  std::mt19937_64 rng(5);
  std::normal_distribution<double> normal(0.0, 1.0);
  struct Case {
    const char* name;
    std::vector<double> cuts;
    bool table;
  };
  std::vector<Case> cases;
  // Draws positive, ascending cuts; at scale 20 a draw of 3 gives exp(60), about 1.1e26. The
  // generator is shared, so reordering the cases changes their cuts.
  const auto spread = [&](size_t n, double scale) {
    std::vector<double> cuts(n);
    for (double& c : cuts)
      c = std::exp(scale * normal(rng));
    std::sort(cuts.begin(), cuts.end());
    return cuts;
  };
  cases.push_back({"lognormal quantiles", spread(249, 1.0), true});
  cases.push_back({"wide lognormal", spread(1000, 20.0), true});
  std::vector<double> integers;
  for (int k = 0; k < 255; ++k)
    integers.push_back(k + 0.5);
  cases.push_back({"integer levels", integers, true});
  std::vector<double> signedZeros = spread(200, 0.5);
  for (double& c : signedZeros)
    c -= signedZeros[100];
  signedZeros[100] = -0.0;
  signedZeros.insert(signedZeros.begin() + 101, static_cast<double>(kTiny));
  cases.push_back({"cuts around both zeros", signedZeros, true});
  std::vector<double> ends = spread(300, 1.0);
  ends.front() = -1e300;
  ends.back() = 1e300;
  cases.push_back({"cuts beyond the float range", ends, true});
  // The 200 cuts from 1 upward span about 0.00002, while the outer two span the whole float range.
  std::vector<double> crowded = {-1e300};
  float next = 1.0f;
  for (int k = 0; k < 200; ++k, next = up(next))
    crowded.push_back(static_cast<double>(next));
  crowded.push_back(static_cast<double>(kMax));
  cases.push_back({"a run of neighbouring floats in a wide range", crowded, false});
  std::vector<double> repeated = spread(150, 1.0);
  repeated.insert(repeated.begin() + 75, 20, repeated[75]);
  cases.push_back({"one cut repeated", repeated, false});

  for (const Case& c : cases) {
    std::vector<float> above;
    for (const double cut : c.cuts)
      above.push_back(leastFloatAbove(cut));
    // Pins which path is taken. Both paths give the same bins, so without this the table could
    // drop out of use and the comparison below would still pass.
    EXPECT_EQ(engine::CutBuckets(above).usable(), c.table) << c.name;
    SCOPED_TRACE(c.name);
    expectReferenceBins(c.cuts);
  }
}
