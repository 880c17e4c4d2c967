#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <vector>

#include "splitters/range_stats_cache.hpp"

namespace {

using Stats = std::vector<double>;
using Table = RangeStatsTable<double>;
using NodeCache = RangeStatsCache<double, 1>;
using SidesCache = RangeStatsCache<double, 2>;

Stats read(const NodeCache& cache, size_t start, size_t end) {
  const double* data = nullptr;
  NodeCache::Sizes sizes;
  if (!cache.find(start, end, data, sizes)) throw std::logic_error("absent");
  return Stats(data, data + sizes[0]);
}

TEST(RangeStatsCache, KeysAreTheWholeRange) {
  Table table;
  NodeCache cache(table);
  EXPECT_TRUE(cache.empty());
  cache.write(0, 9, {1, 2});
  cache.write(0, 4, {3, 4});
  cache.write(5, 9, {5, 6});
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(read(cache, 0, 9), (Stats{1, 2}));
  EXPECT_EQ(read(cache, 0, 4), (Stats{3, 4}));
  EXPECT_EQ(read(cache, 5, 9), (Stats{5, 6}));
  const double* data = nullptr;
  NodeCache::Sizes sizes;
  EXPECT_FALSE(cache.find(0, 5, data, sizes));
  EXPECT_FALSE(cache.find(4, 9, data, sizes));
  EXPECT_EQ(cache.copyOf(9, 0), nullptr);
  EXPECT_THROW(cache.at(1).at(9), std::out_of_range);
}

TEST(RangeStatsCache, LaterWritesReplaceAndReferencesFollow) {
  Table table;
  NodeCache cache(table);
  cache.write(2, 3, {1});
  const Stats& held = cache.at(2).at(3);
  cache.write(2, 3, {7, 8, 9});  // longer than the space first reserved
  EXPECT_EQ(held, (Stats{7, 8, 9}));
  EXPECT_EQ(read(cache, 2, 3), (Stats{7, 8, 9}));
  cache.write(2, 3, Stats{});
  EXPECT_TRUE(held.empty());
  EXPECT_EQ(cache.size(), 1u);

  // Many more entries move the table and the arena, not the vector handed out.
  for (size_t k = 0; k < 5000; ++k)
    cache.write(k, k + 10, {static_cast<double>(k)});
  cache.write(2, 3, {4});
  EXPECT_EQ(held, (Stats{4}));
  for (size_t k = 0; k < 5000; ++k) {
    ASSERT_EQ(read(cache, k, k + 10), (Stats{static_cast<double>(k)})) << k;
  }
  EXPECT_EQ(cache.size(), 5001u);
}

TEST(RangeStatsCache, RangesPilingUpOnOneStartOrBeyondTheFirstSpan) {
  const size_t n = 20000;
  Table table;
  NodeCache cache(table);
  cache.write(0, n - 1, {-1});
  // A tree that keeps splitting off its last position: every range starts at 0.
  for (size_t k = 1; k < n; ++k)
    cache.write(0, n - 1 - k, {static_cast<double>(k)});
  // Ranges past the end of the first one.
  for (size_t k = 0; k < 100; ++k)
    cache.write(n + k, n + 2 * k, {static_cast<double>(k)});
  EXPECT_EQ(cache.size(), n + 100);
  EXPECT_EQ(read(cache, 0, n - 1), (Stats{-1}));
  for (size_t k = 1; k < n; ++k) {
    ASSERT_EQ(read(cache, 0, n - 1 - k), (Stats{static_cast<double>(k)})) << k;
  }
  for (size_t k = 0; k < 100; ++k) {
    ASSERT_EQ(read(cache, n + k, n + 2 * k), (Stats{static_cast<double>(k)})) << k;
  }
}

TEST(RangeStatsCache, SidesAreKeptApartAndCanBeEmptied) {
  Table table;
  SidesCache cache(table);
  const Stats left = {1, 2};
  const Stats right = {3};
  cache.write(0, 7, {{{left.data(), left.size()}, {right.data(), right.size()}}});
  EXPECT_EQ(cache.at(0, 7), (std::vector<Stats>{{1, 2}, {3}}));

  cache.clearParts(0, 7);
  const double* data = nullptr;
  SidesCache::Sizes sizes;
  ASSERT_TRUE(cache.find(0, 7, data, sizes));
  EXPECT_EQ(sizes[0], 0u);
  EXPECT_EQ(sizes[1], 0u);
  EXPECT_EQ(cache.at(0, 7), (std::vector<Stats>{{}, {}}));
}

TEST(RangeStatsCache, ANodeAndItsSidesAreSeparateEntries) {
  Table table;
  NodeCache nodes(table);
  SidesCache sides(table);
  nodes.write(0, 9, {1, 2});
  EXPECT_EQ(nodes.size(), 1u);
  EXPECT_TRUE(sides.empty());
  EXPECT_EQ(sides.copyOf(0, 9), nullptr);

  const Stats left = {3};
  const Stats right = {4, 5};
  sides.write(0, 9, {{{left.data(), left.size()}, {right.data(), right.size()}}});
  sides.write(3, 9, {{{right.data(), right.size()}, {left.data(), left.size()}}});
  EXPECT_EQ(sides.size(), 2u);
  EXPECT_EQ(nodes.size(), 1u);
  EXPECT_EQ(read(nodes, 0, 9), (Stats{1, 2}));
  EXPECT_EQ(sides.at(0, 9), (std::vector<Stats>{{3}, {4, 5}}));
  EXPECT_EQ(nodes.copyOf(3, 9), nullptr);
}

TEST(RangeStatsCache, EntriesWithoutValuesStillExist) {
  Table table;
  NodeCache cache(table);
  cache.write(4, 4, Stats{});
  EXPECT_FALSE(cache.empty());
  EXPECT_TRUE(cache.at(4).at(4).empty());
}

}  // namespace
