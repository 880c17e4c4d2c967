#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Which slots of a running tally hold anything, one bit each, so a median moving across empty
// slots skips a word of them at a time.

// The lowest set bit above k, or -1.
inline int nextSetBit(const std::vector<uint64_t>& bits, int k) {
  size_t word = static_cast<size_t>(k + 1) >> 6;
  if (word >= bits.size()) return -1;
  uint64_t set = bits[word] & (~uint64_t{0} << ((k + 1) & 63));
  while (set == 0) {
    if (++word == bits.size()) return -1;
    set = bits[word];
  }
  return static_cast<int>(word * 64 + __builtin_ctzll(set));
}

// The highest set bit below k, or -1.
inline int previousSetBit(const std::vector<uint64_t>& bits, int k) {
  if (k <= 0) return -1;
  size_t word = static_cast<size_t>(k - 1) >> 6;
  uint64_t set = bits[word] & (~uint64_t{0} >> (63 - ((k - 1) & 63)));
  while (set == 0) {
    if (word-- == 0) return -1;
    set = bits[word];
  }
  return static_cast<int>(word * 64 + 63 - __builtin_clzll(set));
}

// Clears every slot whose bit is set, and the bits: only those slots were written.
template <typename T>
void clearPresent(std::vector<uint64_t>& bits, std::vector<T>& slots) {
  for (size_t word = 0; word < bits.size(); ++word) {
    for (uint64_t set = bits[word]; set != 0; set &= set - 1)
      slots[word * 64 + __builtin_ctzll(set)] = T{};
    bits[word] = 0;
  }
}
