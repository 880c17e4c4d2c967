/*
 * Compares the threshold table with a plain binary search for many random threshold sets. Each
 * trial builds sorted thresholds, makes a table from them and probes it with floats on and around
 * each threshold, where a rounding slip would change the count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "univariate/threshold_table.hpp"

namespace {

// Counts the thresholds strictly below x; one equal to x is not counted. Widening a float to
// double is exact, so the reference adds no rounding.
size_t lowerBound(const std::vector<double>& thresholds, float x) {
  return static_cast<size_t>(
      std::lower_bound(thresholds.begin(), thresholds.end(), static_cast<double>(x)) -
      thresholds.begin());
}

// Thresholds as training makes them (midpoints of adjacent floats, which a float often cannot
// hold, and the values themselves), probed at, just below and just above each one.
TEST(ThresholdTable, CountsAsALowerBoundSearchOverDoubles) {
  std::mt19937 rng(3);
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::vector<float>> edgeSets = {
      {-2.0f, -1.0f, -0.0f, 0.0f, 1e-45f, 1.0f, 1.0000001f},
      {-3e38f, -1e-38f, 1e-40f, 5.0f, 3e38f},
      {0.0f},
  };
  for (int trial = 0; trial < 60; ++trial) {
    std::vector<float> points = edgeSets[trial % edgeSets.size()];
    std::normal_distribution<float> spread(0.0f, trial % 2 == 0 ? 1.0f : 1e6f);
    for (int k = 0; k < trial % 40; ++k)
      points.push_back(spread(rng));
    std::sort(points.begin(), points.end());
    std::vector<double> thresholds;
    for (size_t k = 0; k + 1 < points.size(); ++k) {
      // The midpoint of 1.0f and 1.0000001f, for instance, lies between two neighbouring floats,
      // so only a double can hold it.
      const double mid = 0.5 * points[k] + 0.5 * points[k + 1];
      thresholds.push_back(trial % 3 == 0 ? static_cast<double>(points[k]) : mid);
    }
    thresholds.push_back(std::numeric_limits<double>::infinity());
    std::sort(thresholds.begin(), thresholds.end());

    const ThresholdTable table(thresholds);
    std::vector<float> probes = {-0.0f, 0.0f, -3.4e38f, 3.4e38f, 1e-45f, -1e-45f};
    for (const double t : thresholds) {
      const float near = static_cast<float>(t);
      // The neighbours of the infinite threshold include infinity itself, which is filtered out;
      // the largest finite float remains as a probe.
      for (const float p : {near, std::nextafter(near, -inf), std::nextafter(near, inf)})
        if (std::isfinite(p)) probes.push_back(p);
    }
    for (int k = 0; k < 200; ++k)
      probes.push_back(spread(rng));
    for (const float x : probes) {
      ASSERT_EQ(table.countBelow(x), lowerBound(thresholds, x)) << "trial " << trial << " x " << x;
    }
  }
}

}  // namespace
