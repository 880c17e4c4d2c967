// Wall time of the optimal grouping for large prebin counts, under the
// heaviest settings: no limit on the number of bins and every trend.
// Build with `cmake --build build/cpp --target grouping_timing`; prints one
// line per setting: prebins, objective, trend, milliseconds (best of 5), bins.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "engine/grouping/absolute_error_cost.hpp"
#include "engine/grouping/information_value_cost.hpp"
#include "engine/grouping/optimal_grouping.hpp"
#include "engine/grouping/squared_error_cost.hpp"
#include "wavelet/wavelet_tree_mae.hpp"

namespace {

// Prebins of a tree on a column whose event rate rises with noise, so every
// trend has work to do and nothing is decided by a single bin.
// With noise 0 the rate rises strictly: every group count up to k is feasible
// under every trend, the worst case of the table.
PrebinStats binaryPrebins(int k, double spread, std::mt19937_64& rng) {
  PrebinStats s;
  std::uniform_int_distribution<int> rows(200, 2000);
  std::normal_distribution<double> noise(0.0, spread);
  for (int i = 0; i < k; ++i) {
    const int n = rows(rng);
    const double rate =
        std::clamp(0.05 + 0.2 * i / k + (spread > 0.0 ? noise(rng) : 0.0), 0.01, 0.99);
    s.rows.push_back(n);
    s.events.push_back(n * rate);
    s.nonevents.push_back(n * (1.0 - rate));
    s.weight.push_back(n);
  }
  return s;
}

double millis(const PrebinStats& s, const GroupCost& cost, const GroupingConstraints& c,
              int& bins) {
  double best = 1e300;
  for (int rep = 0; rep < 5; ++rep) {
    const auto t0 = std::chrono::steady_clock::now();
    const GroupingResult r = groupPrebins(s, cost, c);
    const auto t1 = std::chrono::steady_clock::now();
    bins = r.bins();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

}  // namespace

int main() {
  const Trend trends[] = {Trend::None, Trend::Ascending, Trend::Auto, Trend::Peak};
  for (const int k : {100, 300}) {
    for (const double spread : {0.03, 0.0}) {
      std::mt19937_64 rng(k);
      const PrebinStats s = binaryPrebins(k, spread, rng);
      const InformationValueCost iv(s.events, s.nonevents);
      for (const Trend trend : trends) {
        for (const int maxBins : {0, 10}) {
          GroupingConstraints c;
          c.trend = trend;
          if (maxBins > 0) c.maxBins = maxBins;
          int bins = 0;
          const double ms = millis(s, iv, c, bins);
          std::printf("k=%d rate %s IV trend=%s max_bins=%s: %.2f ms, %d bins\n", k,
                      spread > 0.0 ? "noisy" : "rising", trendName(trend),
                      maxBins > 0 ? "10" : "none", ms, bins);
        }
      }
      // Regression: the mean target as the trend value, squared error as the loss.
      PrebinStats r = s;
      std::vector<double> wyy;
      // y in {0, 1}: y*y = y.
      for (int i = 0; i < k; ++i) {
        wyy.push_back(r.events[i]);
      }
      r.sumWy = r.events;
      r.events.clear();
      r.nonevents.clear();
      const SquaredErrorCost se(r.weight, r.sumWy, wyy);
      GroupingConstraints c;
      c.trend = Trend::Auto;
      int bins = 0;
      const double ms = millis(r, se, c, bins);
      std::printf("k=%d rate %s squared error trend=auto max_bins=none: %.2f ms, %d bins\n", k,
                  spread > 0.0 ? "noisy" : "rising", ms, bins);
    }
  }
  // Absolute error on 10^6 rows: the table asks the wavelet tree about each
  // of the k(k+1)/2 groups once.
  const int n = 1000000;
  std::mt19937_64 rng(1);
  std::normal_distribution<float> target(0.0f, 1.0f);
  arma::Row<float> y(n);
  arma::Row<float> w(n, arma::fill::ones);
  for (int i = 0; i < n; ++i) {
    y[i] = target(rng) + 2.0f * i / n;
  }
  const WaveletTreeMAE tree(y, w);
  for (const int k : {100, 300}) {
    PrebinStats s;
    std::vector<int> starts{0};
    for (int b = 0; b < k; ++b) {
      starts.push_back(static_cast<int>(static_cast<long long>(n) * (b + 1) / k));
      const int l = starts[b];
      const int r = starts[b + 1];
      s.rows.push_back(r - l);
      s.weight.push_back(tree.sumW(l, r - 1));
      s.sumWy.push_back(tree.sum_all(l, r - 1));
    }
    const AbsoluteErrorCost ae(tree, starts);
    GroupingConstraints c;
    c.trend = Trend::Auto;
    int bins = 0;
    const double ms = millis(s, ae, c, bins);
    std::printf("k=%d absolute error, 10^6 rows, trend=auto max_bins=none: %.2f ms, %d bins\n", k,
                ms, bins);
  }
  return 0;
}
