#include "wavelet/value_ranks.hpp"

#include <cmath>
#include <cstdint>
#include <memory>

#include "core/float_order_key.hpp"
#include "core/fresh_pages.hpp"
#include "core/radix_sort.hpp"

namespace {

using radix_sort::Entry;

// The non-NaN values as key << 32 | position, sorted by key; positions stay ascending among
// equal keys, both zeros among them. Returns how many there are.
size_t sortByValue(const float* values, size_t n, std::unique_ptr<Entry[]>& sorted) {
  std::unique_ptr<Entry[]> entries(new Entry[n]);
  populateFreshPages(entries.get(), n * sizeof(Entry));
  // All three digits counted as the entries are made.
  const auto counts = std::make_unique<radix_sort::DigitCounts>();
  size_t count = 0;
  for (size_t k = 0; k < n; ++k) {
    if (std::isnan(values[k])) continue;
    const uint32_t key = floatOrderKey(values[k]);
    counts->add(key);
    entries[count++] = Entry{key} << 32 | k;
  }
  sorted.reset(new Entry[count == 0 ? 1 : count]);
  populateFreshPages(sorted.get(), count * sizeof(Entry));
  Entry* const out = sorted.get();
  const bool moved = count != 0 && radix_sort::sortByKey(entries.get(), count, *counts, out,
                                                         [out](size_t rank, Entry entry) {
                                                           out[rank] = entry;
                                                         });
  if (!moved) sorted = std::move(entries);
  return count;
}

}  // namespace

std::vector<int> rankAmong(const float* values, size_t n, const std::vector<float>& distinct) {
  std::vector<int> ranks(n, 0);
  std::unique_ptr<Entry[]> entries;
  const size_t count = sortByValue(values, n, entries);
  size_t below = 0;
  for (size_t k = 0; k < count; ++k) {
    const uint32_t position = static_cast<uint32_t>(entries[k]);
    const float value = values[position];
    while (below < distinct.size() && distinct[below] < value)
      ++below;
    ranks[position] = static_cast<int>(below);
  }
  return ranks;
}

bool distinctAndRanks(const float* values, size_t n, std::vector<float>& distinct,
                      std::vector<int>& ranks, std::vector<int>& rankStarts) {
  distinct.clear();
  ranks.clear();
  rankStarts.clear();
  std::unique_ptr<Entry[]> entries;
  const size_t count = sortByValue(values, n, entries);
  if (count != n) return false;
  reserveFresh(ranks, n);
  ranks.resize(n);
  // Room for every value distinct: growing by doubling would copy them.
  distinct.reserve(count);
  rankStarts.reserve(count + 1);
  uint32_t previous = 0;
  // The positions are scattered: each rank's slot is asked for ahead of its write.
  constexpr size_t kAhead = 16;
  int* const rankAt = ranks.data();
  for (size_t k = 0; k < count; ++k) {
    if (k + kAhead < count)
      __builtin_prefetch(rankAt + static_cast<uint32_t>(entries[k + kAhead]), 1);
    const uint32_t key = static_cast<uint32_t>(entries[k] >> 32);
    const uint32_t position = static_cast<uint32_t>(entries[k]);
    if (distinct.empty() || key != previous) {
      // The zeros share a key: the value itself tells which one the first of them is.
      distinct.push_back(key == kZeroOrderKey ? values[position] : floatOfOrderKey(key));
      rankStarts.push_back(static_cast<int>(k));
      previous = key;
    } else if (key == kZeroOrderKey &&
               std::signbit(values[position]) != std::signbit(distinct.back())) {
      distinct.clear();
      ranks.clear();
      rankStarts.clear();
      return false;
    }
    rankAt[position] = static_cast<int>(distinct.size()) - 1;
  }
  rankStarts.push_back(static_cast<int>(n));
  return true;
}
