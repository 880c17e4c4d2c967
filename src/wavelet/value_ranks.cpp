#include "wavelet/value_ranks.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/fresh_pages.hpp"

namespace {

// Order-preserving image of a float's bits as an unsigned integer (-0.0 just below +0.0).
uint32_t sortableBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

// The float whose sortable image the key is: the values need not be read again, by position.
float valueOfKey(uint32_t key) {
  const uint32_t bits = (key & 0x80000000u) != 0 ? key & 0x7fffffffu : ~key;
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

constexpr uint32_t kNegativeZero = 0x7fffffffu;
constexpr uint32_t kPositiveZero = 0x80000000u;

// The non-NaN values as key << 32 | position, sorted by key in three 11-bit digits; positions
// stay ascending among equal keys. Returns how many there are.
size_t sortByValue(const float* values, size_t n, std::unique_ptr<uint64_t[]>& entries) {
  entries.reset(new uint64_t[n]);
  std::unique_ptr<uint64_t[]> scratch(new uint64_t[n]);
  populateFreshPages(entries.get(), n * sizeof(uint64_t));
  populateFreshPages(scratch.get(), n * sizeof(uint64_t));
  constexpr int kDigitBits = 11;
  constexpr int kDigits = 3;
  constexpr size_t kBuckets = size_t{1} << kDigitBits;
  // All three digits counted as the entries are made.
  std::unique_ptr<size_t[]> offsets(new size_t[kDigits * kBuckets]());
  size_t count = 0;
  for (size_t k = 0; k < n; ++k) {
    if (std::isnan(values[k])) continue;
    const uint64_t entry = static_cast<uint64_t>(sortableBits(values[k])) << 32 | k;
    entries[count++] = entry;
    for (int digit = 0; digit < kDigits; ++digit)
      ++offsets[digit * kBuckets + ((entry >> (32 + digit * kDigitBits)) & (kBuckets - 1))];
  }
  for (int digit = 0; digit < kDigits; ++digit) {
    size_t* bucketStart = offsets.get() + digit * kBuckets;
    size_t total = 0;
    bool oneBucket = false;
    for (size_t b = 0; b < kBuckets; ++b) {
      const size_t bucket = bucketStart[b];
      oneBucket = oneBucket || bucket == count;
      bucketStart[b] = total;
      total += bucket;
    }
    // Every entry shares the digit: the pass would copy them in order.
    if (oneBucket) continue;
    const int shift = 32 + digit * kDigitBits;
    for (size_t k = 0; k < count; ++k)
      scratch[bucketStart[(entries[k] >> shift) & (kBuckets - 1)]++] = entries[k];
    entries.swap(scratch);
  }
  return count;
}

}  // namespace

std::vector<int> rankAmong(const float* values, size_t n, const std::vector<float>& distinct) {
  std::vector<int> ranks(n, 0);
  std::unique_ptr<uint64_t[]> entries;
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
  std::unique_ptr<uint64_t[]> entries;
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
      if (key == kPositiveZero && !distinct.empty() && previous == kNegativeZero) {
        distinct.clear();
        ranks.clear();
        rankStarts.clear();
        return false;
      }
      distinct.push_back(valueOfKey(key));
      rankStarts.push_back(static_cast<int>(k));
      previous = key;
    }
    rankAt[position] = static_cast<int>(distinct.size()) - 1;
  }
  rankStarts.push_back(static_cast<int>(n));
  return true;
}
