#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/radix_sort.hpp"

namespace {

using radix_sort::Entry;

// Keys that differ in the given digits only, many of them tied; entries key << 32 | position.
std::vector<Entry> entriesVaryingIn(const std::vector<size_t>& digits, size_t n,
                                    std::mt19937& rng) {
  std::vector<Entry> entries(n);
  for (size_t p = 0; p < n; ++p) {
    uint32_t key = 0x5A5A5A5Au;
    for (const size_t d : digits) {
      const uint32_t mask = uint32_t{7} << (d * radix_sort::kDigitBits);
      key = (key & ~mask) | (static_cast<uint32_t>(rng()) & mask);
    }
    entries[p] = Entry{key} << 32 | p;
  }
  return entries;
}

// However many digits need a pass (none, one, two with a scratch array of its own, three that
// borrow the room emit fills as scratch), the entries come out ordered by key and, among equal
// keys, by position.
TEST(RadixSort, SortsStablyWhateverDigitsDiffer) {
  std::mt19937 rng(11);
  const std::vector<std::vector<size_t>> cases = {{}, {0}, {2}, {0, 2}, {1, 2}, {0, 1, 2}};
  for (const std::vector<size_t>& digits : cases) {
    for (const size_t n : {1, 2, 1000, 5000}) {
      SCOPED_TRACE(std::to_string(digits.size()) + " digits, n = " + std::to_string(n));
      std::vector<Entry> data = entriesVaryingIn(digits, n, rng);
      std::vector<Entry> expected = data;
      std::sort(expected.begin(), expected.end());  // positions make the entries distinct
      // Equal keys are in order already: nothing is emitted.
      const bool allTied = std::all_of(data.begin(), data.end(),
                                       [&](Entry e) { return e >> 32 == data[0] >> 32; });
      radix_sort::DigitCounts counts;
      for (const Entry e : data)
        counts.add(static_cast<uint32_t>(e >> 32));
      // As the callers do: emit fills the room the passes before it may borrow.
      std::vector<Entry> room(n, ~Entry{0});
      const bool sorted = radix_sort::sortByKey(data.data(), n, counts, room.data(),
                                                [&](size_t rank, Entry e) { room[rank] = e; });
      ASSERT_EQ(sorted, !allTied);
      EXPECT_EQ(sorted ? room : data, expected);
    }
  }
}

}  // namespace
