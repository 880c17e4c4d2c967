#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/fresh_pages.hpp"
#include "core/parallel.hpp"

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

// A run of entries in order, one part of the input of sortByKeyInParts.
struct Segment {
  const Entry* data;
  size_t size;
};

// sortByKey on the threads of a Parallel, with the same result: the entries come as parts in
// order, counts[p] holding the digit counts of part p. Each pass counts its digit per part (the
// first has them), gives part p the run of every bucket that follows the runs of the parts
// before it, and lets the parts scatter at once: an entry lands where the one-thread pass puts
// it. entries is room for n entries that the parts may lie in (the first pass reads them, and
// later passes reuse it); spare is as for sortByKey. Returns false, without calling emit, when
// every key is equal.
template <typename Emit>
bool sortByKeyInParts(const Parallel* parallel, const std::vector<Segment>& parts,
                      std::vector<DigitCounts>& counts, size_t n, Entry* entries, Entry* spare,
                      Emit emit) {
  const size_t numParts = parts.size();
  const Entry* any = nullptr;
  for (const Segment& part : parts) {
    if (part.size != 0 && any == nullptr) any = part.data;
  }
  if (any == nullptr) return false;
  size_t passes[kDigits];
  size_t numPasses = 0;
  for (size_t d = 0; d < kDigits; ++d) {
    size_t same = 0;
    for (size_t p = 0; p < numParts; ++p)
      same += counts[p].count[d][digitOf(*any, d)];
    if (same != n) passes[numPasses++] = d;
  }
  if (numPasses == 0) return false;
  const bool lend = numPasses % 2 == 1;
  std::unique_ptr<Entry[]> owned(numPasses > 1 && !lend ? new Entry[n] : nullptr);
  Entry* const scratch = lend ? spare : owned.get();
  std::vector<Segment> from = parts;
  std::vector<std::array<size_t, kBuckets>> next(numParts);
  for (size_t pass = 0; pass < numPasses; ++pass) {
    const size_t d = passes[pass];
    if (pass > 0) {
      runParts(parallel, numParts, [&](size_t p) {
        std::array<size_t, kBuckets>& count = counts[p].count[d];
        count.fill(0);
        for (size_t i = 0; i < from[p].size; ++i)
          ++count[digitOf(from[p].data[i], d)];
      });
    }
    size_t offset = 0;
    for (size_t b = 0; b < kBuckets; ++b) {
      for (size_t p = 0; p < numParts; ++p) {
        next[p][b] = offset;
        offset += counts[p].count[d][b];
      }
    }
    const bool last = pass + 1 == numPasses;
    Entry* const to = pass % 2 == 0 ? scratch : entries;
    runParts(parallel, numParts, [&](size_t p) {
      size_t* const at = next[p].data();
      const Entry* const data = from[p].data;
      const size_t size = from[p].size;
      if (last) {
        for (size_t i = 0; i < size; ++i)
          emit(at[digitOf(data[i], d)]++, data[i]);
        return;
      }
      for (size_t i = 0; i < size; ++i)
        to[at[digitOf(data[i], d)]++] = data[i];
    });
    if (last) break;
    // The next pass reads what this one wrote, cut into equal parts.
    for (size_t p = 0; p < numParts; ++p) {
      const auto [begin, end] = partRange(n, numParts, p);
      from[p] = {to + begin, end - begin};
    }
  }
  return true;
}

}  // namespace radix_sort
