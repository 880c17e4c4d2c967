#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/fresh_pages.hpp"

// A stable least-significant-digit radix sort of entries key << 32 | position by their 32-bit
// key (floatOrderKey of a value, usually). The digits are three of 11 bits: each pass's counters
// and write streams stay within the first-level cache, where two of 16 bits would scatter to
// 65536 streams. Entries of equal keys keep their order, so with positions ascending going in,
// ties come out in position order.
namespace radix_sort {

// unsigned long long, as the sorted positions a trainer keeps: the last pass may write them.
using Entry = unsigned long long;
static_assert(sizeof(Entry) == 8, "a key and a 32-bit position");

constexpr unsigned kDigitBits = 11;
constexpr size_t kDigits = 3;
constexpr size_t kBuckets = size_t{1} << kDigitBits;
static_assert(kDigits * kDigitBits >= 32, "the digits cover the key");

// How many keys take each value of each digit: counted as the entries are made, so the sort
// needs no pass of its own to count.
struct DigitCounts {
  std::array<std::array<size_t, kBuckets>, kDigits> count{};

  void add(uint32_t key) {
    ++count[0][key & (kBuckets - 1)];
    ++count[1][(key >> kDigitBits) & (kBuckets - 1)];
    ++count[2][key >> (2 * kDigitBits)];
  }
};

inline size_t digitOf(Entry entry, size_t digit) {
  return static_cast<size_t>(entry >> (32 + kDigitBits * digit)) & (kBuckets - 1);
}

// Sorts data[0, n) (n >= 1), whose digits counts holds (and is used up). Digits on which all
// keys agree are skipped. The last pass hands the sorted entries to emit(rank, entry) instead of
// writing them back; returns false, without calling emit, when no digit needs a pass (the
// entries are in order already). spare is room for n entries that emit fills only in the last
// pass: with an odd number of passes the last one reads data, so the ones before may use spare
// as their scratch instead of fresh pages.
template <typename Emit>
bool sortByKey(Entry* data, size_t n, DigitCounts& counts, Entry* spare, Emit emit) {
  size_t passes[kDigits];
  size_t numPasses = 0;
  for (size_t d = 0; d < kDigits; ++d) {
    if (counts.count[d][digitOf(data[0], d)] != n) passes[numPasses++] = d;
  }
  if (numPasses == 0) return false;
  const bool lend = numPasses % 2 == 1;
  std::unique_ptr<Entry[]> owned(numPasses > 1 && !lend ? new Entry[n] : nullptr);
  populateFreshPages(owned.get(), n * sizeof(Entry));
  Entry* const scratch = lend ? spare : owned.get();
  Entry* from = data;
  for (size_t pass = 0; pass < numPasses; ++pass) {
    const size_t d = passes[pass];
    size_t* next = counts.count[d].data();
    size_t offset = 0;
    for (size_t b = 0; b < kBuckets; ++b) {
      const size_t count = next[b];
      next[b] = offset;
      offset += count;
    }
    if (pass + 1 == numPasses) {
      for (size_t i = 0; i < n; ++i)
        emit(next[digitOf(from[i], d)]++, from[i]);
      return true;
    }
    Entry* to = from == data ? scratch : data;
    for (size_t i = 0; i < n; ++i)
      to[next[digitOf(from[i], d)]++] = from[i];
    from = to;
  }
  return true;
}

}  // namespace radix_sort
