#include "engine/hist/prebin_stats.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "engine/float_column.hpp"
#include "engine/hist/prebin_lookup.hpp"
#include "univariate/missing_values.hpp"

namespace engine::hist {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// One cell per prebin, its fields side by side so that a row touches one or two cache lines:
// count, weight, smallest, largest, then the row statistics. Counts stay exact in a double
// up to 2^53 rows.
constexpr size_t kCellHead = 4;

// The row loop, one instance per kind of target and weighting: add(stats, row, w) adds the row's
// statistics.
template <bool Weighted, typename Add>
void accumulate(const FloatColumn& column, size_t n, const float* weights, PrebinStats& s,
                Add add) {
  const PrebinLookup lookup(s.borders);
  const size_t width = s.statsWidth;
  const size_t cellWidth = kCellHead + width;
  std::vector<double> cells(s.prebins() * cellWidth, 0.0);
  for (size_t p = 0; p < s.prebins(); ++p) {
    cells[p * cellWidth + 2] = kInf;
    cells[p * cellWidth + 3] = -kInf;
  }
  double* first = cells.data();
  // Rows go in blocks: first every row's prebin, each search independent of the others, then
  // the sums in row order. Row by row, each row's cell waited on its own search: 12% slower.
  constexpr size_t kBlock = 256;
  constexpr uint32_t kMissingRow = UINT32_MAX;
  uint32_t prebin[kBlock];
  for (size_t start = 0; start < n; start += kBlock) {
    const size_t count = std::min(kBlock, n - start);
    for (size_t k = 0; k < count; ++k) {
      const float x = column[start + k];
      prebin[k] = missing_values::isMissing(x) ? kMissingRow
                                               : static_cast<uint32_t>(lookup.prebinOf(x));
    }
    for (size_t k = 0; k < count; ++k) {
      const size_t i = start + k;
      const double w = Weighted ? static_cast<double>(weights[i]) : 1.0;
      if (prebin[k] == kMissingRow) {
        ++s.missingCount;
        s.missingWeight += w;
        add(s.missingStats.data(), i, w);
        continue;
      }
      double* cell = first + static_cast<size_t>(prebin[k]) * cellWidth;
      const double value = column[i];
      cell[0] += 1.0;
      cell[1] += w;
      cell[2] = value < cell[2] ? value : cell[2];
      cell[3] = value > cell[3] ? value : cell[3];
      add(cell + kCellHead, i, w);
    }
  }
  for (size_t p = 0; p < s.prebins(); ++p) {
    const double* cell = first + p * cellWidth;
    s.count[p] = static_cast<uint64_t>(cell[0]);
    s.weight[p] = cell[1];
    s.lowest[p] = static_cast<float>(cell[2]);
    s.highest[p] = static_cast<float>(cell[3]);
    std::copy(cell + kCellHead, cell + cellWidth, s.stats.begin() + p * width);
  }
}

}  // namespace

void PrebinStats::add(const PrebinStats& other) {
  if (other.borders != borders || other.statsWidth != statsWidth) {
    throw std::invalid_argument("prebin statistics of different borders cannot be merged");
  }
  for (size_t p = 0; p < prebins(); ++p) {
    count[p] += other.count[p];
    weight[p] += other.weight[p];
    lowest[p] = std::min(lowest[p], other.lowest[p]);
    highest[p] = std::max(highest[p], other.highest[p]);
  }
  for (size_t k = 0; k < stats.size(); ++k)
    stats[k] += other.stats[k];
  missingCount += other.missingCount;
  missingWeight += other.missingWeight;
  for (size_t k = 0; k < statsWidth; ++k)
    missingStats[k] += other.missingStats[k];
}

PrebinStats emptyPrebinStats(const std::vector<float>& borders, size_t statsWidth) {
  for (size_t p = 0; p < borders.size(); ++p) {
    if (missing_values::isMissing(borders[p]) || (p > 0 && !(borders[p - 1] < borders[p]))) {
      throw std::invalid_argument("borders must be finite and strictly ascending");
    }
  }
  PrebinStats s;
  s.borders = borders;
  s.statsWidth = statsWidth;
  const size_t prebins = borders.size() + 1;
  s.count.assign(prebins, 0);
  s.weight.assign(prebins, 0.0);
  s.stats.assign(prebins * statsWidth, 0.0);
  s.lowest.assign(prebins, kInf);
  s.highest.assign(prebins, -kInf);
  s.missingStats.assign(statsWidth, 0.0);
  return s;
}

PrebinStats prebinStats(const ColumnView& view, const FitTask& task,
                        const std::vector<float>& borders) {
  const size_t n = task.sampleCount();
  requireLength(view, n);
  PrebinStats s = emptyPrebinStats(borders, task.statsWidth());
  const FloatColumn column(view);
  const float* weights = task.weights.is_empty() ? nullptr : task.weights.memptr();
  // Instantiated for each kind of target, weighted or not.
  auto run = [&](auto add) {
    if (weights == nullptr) {
      accumulate<false>(column, n, weights, s, add);
    } else {
      accumulate<true>(column, n, weights, s, add);
    }
  };
  if (isClassification(task.criterion)) {
    const size_t* labels = task.labels.memptr();
    run([labels](double* stats, size_t i, double w) { stats[labels[i]] += w; });
  } else {
    const float* targets = task.targets.memptr();
    run([targets](double* stats, size_t i, double w) {
      const double y = targets[i];
      const double wy = w * y;
      stats[0] += wy;
      stats[1] += wy * y;
    });
  }
  return s;
}

}  // namespace engine::hist
