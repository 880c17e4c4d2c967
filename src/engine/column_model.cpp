/*
 * Appends bins to a BinTable and compares fitted models by the bytes of their doubles, so that
 * equal NaNs match where == would tell them apart.
 */
#include "engine/column_model.hpp"

#include <cstring>
#include <stdexcept>

namespace engine {

namespace {

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  // Sizes are compared first, so memcmp stays within both arrays; empty vectors skip it, as their
  // data() may be null.
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

}  // namespace

void BinTable::append(uint64_t binCount, double binWeight, const std::vector<double>& binStats,
                      double binPrediction) {
  // Checked before anything is pushed, so a throw here leaves the table as it was.
  if (binStats.size() != statsWidth) throw std::logic_error("bin statistics of the wrong width");
  count.push_back(binCount);
  weight.push_back(binWeight);
  stats.insert(stats.end(), binStats.begin(), binStats.end());
  prediction.push_back(binPrediction);
}

bool operator==(const BinTable& a, const BinTable& b) {
  return a.count == b.count && sameBits(a.weight, b.weight) && a.statsWidth == b.statsWidth &&
         sameBits(a.stats, b.stats) && sameBits(a.prediction, b.prediction);
}

bool operator==(const ColumnModel& a, const ColumnModel& b) {
  // Equal group counts are settled first, since the loop indexes both models by g.
  if (a.specials.size() != b.specials.size()) return false;
  for (size_t g = 0; g < a.specials.size(); ++g) {
    if (!sameBits(a.specials[g], b.specials[g])) return false;
  }
  return a.kind == b.kind && sameBits(a.cuts, b.cuts) && a.groups == b.groups &&
         a.bins == b.bins && a.relaxed == b.relaxed && a.trend == b.trend;
}

}  // namespace engine
