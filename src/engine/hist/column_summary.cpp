#include <algorithm>
#include <stdexcept>
#include <utility>

#include "core/float_order_key.hpp"
#include "engine/hist/quantile_summary.hpp"
#include "univariate/missing_values.hpp"

namespace engine::hist {

namespace {

constexpr uint32_t kNoKey = 0;  // the key of a negative NaN: never a finite value's

// Every distinct finite key with its count, or false once there are more than `limit`.
bool distinctKeys(const FloatColumn& column, size_t length, size_t limit,
                  std::vector<std::pair<uint32_t, uint64_t>>& out) {
  // A column holds no more distinct values than rows: a table sized by max_hist_bins alone
  // would take gigabytes for a few rows.
  limit = std::min(limit, length);
  size_t slots = 16;
  while (slots < 4 * limit)
    slots *= 2;
  std::vector<uint32_t> keys(slots, kNoKey);
  std::vector<uint64_t> counts(slots, 0);
  const size_t mask = slots - 1;
  size_t used = 0;
  for (size_t i = 0; i < length; ++i) {
    const float x = column[i];
    if (missing_values::isMissing(x)) continue;
    const uint32_t key = floatOrderKey(x);
    size_t s = (key * 0x9E3779B1u) >> 8 & mask;
    while (keys[s] != key && keys[s] != kNoKey)
      s = (s + 1) & mask;
    if (keys[s] == kNoKey) {
      if (++used > limit) return false;
      keys[s] = key;
    }
    ++counts[s];
  }
  for (size_t s = 0; s < slots; ++s) {
    if (keys[s] != kNoKey) out.emplace_back(keys[s], counts[s]);
  }
  std::sort(out.begin(), out.end());
  return true;
}

// Rows per key range, refined most significant byte first where a range holds more than
// `limit` rows: 16 bits, then 8, then the last 8 (single keys).
struct RangeCounts {
  std::vector<std::pair<uint32_t, uint64_t>> entries;  // (last key of the range, rows)
  uint64_t largestUnresolved = 0;
};

template <typename Bucket>
void countRanges(const FloatColumn& column, size_t length, Bucket bucket) {
  for (size_t i = 0; i < length; ++i) {
    const float x = column[i];
    if (!missing_values::isMissing(x)) bucket(floatOrderKey(x));
  }
}

// Count is uint32_t for up to 2^32 - 1 values (smaller tables, fewer cache misses), else
// uint64_t.
template <typename Count>
RangeCounts rangeCounts(const FloatColumn& column, size_t length, size_t capacity) {
  std::vector<Count> top(1u << 16, 0);
  countRanges(column, length, [&](uint32_t key) { ++top[key >> 16]; });
  uint64_t total = 0;
  for (const Count rows : top)
    total += rows;
  const uint64_t limit = (total + capacity - 1) / capacity;
  // Heavy top ranges get 256 counters for their next byte, heavy ones of those 256 for the last.
  constexpr uint32_t kLight = UINT32_MAX;
  std::vector<uint32_t> heavyTop(1u << 16, kLight);
  uint32_t heavy = 0;
  for (size_t r = 0; r < top.size(); ++r) {
    if (top[r] > limit) heavyTop[r] = heavy++;
  }
  std::vector<Count> mid(static_cast<size_t>(heavy) * 256, 0);
  if (heavy > 0) {
    countRanges(column, length, [&](uint32_t key) {
      const uint32_t h = heavyTop[key >> 16];
      if (h != kLight) ++mid[static_cast<size_t>(h) * 256 + (key >> 8 & 0xFFu)];
    });
  }
  std::vector<uint32_t> heavyMid(mid.size(), kLight);
  uint32_t heavier = 0;
  for (size_t r = 0; r < mid.size(); ++r) {
    if (mid[r] > limit) heavyMid[r] = heavier++;
  }
  std::vector<Count> low(static_cast<size_t>(heavier) * 256, 0);
  if (heavier > 0) {
    countRanges(column, length, [&](uint32_t key) {
      const uint32_t h = heavyTop[key >> 16];
      if (h == kLight) return;
      const uint32_t g = heavyMid[static_cast<size_t>(h) * 256 + (key >> 8 & 0xFFu)];
      if (g != kLight) ++low[static_cast<size_t>(g) * 256 + (key & 0xFFu)];
    });
  }
  RangeCounts out;
  auto add = [&out](uint32_t last, uint64_t rows, bool single) {
    if (rows == 0) return;
    // The range just below zero ends at the key of -0, which no value has (-0 counts as +0).
    if (last == 0x7FFFFFFFu) last = 0x7FFFFFFEu;
    out.entries.emplace_back(last, rows);
    if (!single) out.largestUnresolved = std::max(out.largestUnresolved, rows);
  };
  for (uint32_t t = 0; t < (1u << 16); ++t) {
    if (heavyTop[t] == kLight) {
      add(t << 16 | 0xFFFFu, top[t], false);
      continue;
    }
    for (uint32_t m = 0; m < 256; ++m) {
      const size_t r = static_cast<size_t>(heavyTop[t]) * 256 + m;
      if (heavyMid[r] == kLight) {
        add(t << 16 | m << 8 | 0xFFu, mid[r], false);
        continue;
      }
      for (uint32_t l = 0; l < 256; ++l)
        add(t << 16 | m << 8 | l, low[static_cast<size_t>(heavyMid[r]) * 256 + l], true);
    }
  }
  return out;
}

}  // namespace

// Two ways to the same kind of summary without sorting the rows. Few distinct values: one pass
// counts each, and the summary is exact. Many: counts of key ranges, refined where a range
// holds more than a compacted group may, so each entry is a range's largest possible value with
// the exact count of rows up to it; rows inside an unrefined range move to its end.
QuantileSummary summarize(const FloatColumn& column, size_t length, size_t capacity) {
  if (capacity == 0) throw std::invalid_argument("max_hist_bins must be >= 1");
  QuantileSummary s;
  s.capacity = capacity;
  std::vector<std::pair<uint32_t, uint64_t>> entries;
  if (!distinctKeys(column, length, 2 * capacity, entries)) {
    entries.clear();
    const RangeCounts ranges = length < UINT32_MAX
                                   ? rangeCounts<uint32_t>(column, length, capacity)
                                   : rangeCounts<uint64_t>(column, length, capacity);
    entries = ranges.entries;
    s.rankError = ranges.largestUnresolved;
  }
  for (const auto& [key, rows] : entries) {
    s.values.push_back(floatOfOrderKey(key));
    s.counts.push_back(rows);
    s.total += rows;
  }
  compact(s);
  return s;
}

}  // namespace engine::hist
