/*
 * Exercises a table that stores short runs of doubles per range of positions, through two views:
 * one value list for a node and a pair of lists for its two sides. An entry is found by its start
 * and then has to match on its end, so a new range on the same start displaces the old one. Values
 * can be read in place with find or through copyOf, whose vector is refreshed by later writes to
 * the same range. splitSides turns the stored sides of a node into the node entries of its
 * children.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "splitters/range_stats_cache.hpp"

namespace {

using Stats = std::vector<double>;
using Table = RangeStatsTable<double>;
using NodeCache = RangeStatsCache<double, 1>;
using SidesCache = RangeStatsCache<double, 2>;

// A missing range throws, so a test cannot mistake it for an empty entry.
Stats read(const NodeCache& cache, size_t start, size_t end) {
  const double* data = nullptr;
  NodeCache::Sizes sizes;
  if (!cache.find(start, end, data, sizes)) throw std::logic_error("absent");
  return Stats(data, data + sizes[0]);
}

TEST(RangeStatsCache, AStartNamesOneRangeAtATime) {
  // The argument is the most values a list may hold, which is why the write of three values at the
  // end throws.
  Table table(2);
  NodeCache cache(table);
  cache.write(0, 9, {1, 2});
  cache.write(5, 9, {5, 6});
  EXPECT_EQ(read(cache, 0, 9), (Stats{1, 2}));
  // A left child takes its parent's place.
  cache.write(0, 4, {3, 4});
  EXPECT_EQ(read(cache, 0, 4), (Stats{3, 4}));
  EXPECT_EQ(read(cache, 5, 9), (Stats{5, 6}));
  const double* data = nullptr;
  NodeCache::Sizes sizes;
  // The range 0 to 9 was displaced, 0 to 5 has a known start with the wrong end, and nothing
  // starts at 4.
  EXPECT_FALSE(cache.find(0, 9, data, sizes));
  EXPECT_FALSE(cache.find(0, 5, data, sizes));
  EXPECT_FALSE(cache.find(4, 9, data, sizes));
  EXPECT_EQ(cache.copyOf(9, 0), nullptr);
  EXPECT_EQ(cache.copyOf(1, 9), nullptr);
  EXPECT_THROW(cache.write(1, 1, {1, 2, 3}), std::length_error);
}

TEST(RangeStatsCache, LaterWritesReplaceAndReferencesFollow) {
  Table table(3);
  NodeCache cache(table);
  cache.write(2, 3, {1});
  // The reference is kept across the writes below to show that the same vector object takes on the
  // new values, even when the number of values changes.
  const Stats& held = *cache.copyOf(2, 3);
  cache.write(2, 3, {7, 8, 9});
  EXPECT_EQ(held, (Stats{7, 8, 9}));
  EXPECT_EQ(read(cache, 2, 3), (Stats{7, 8, 9}));
  cache.write(2, 3, Stats{});
  EXPECT_TRUE(held.empty());

  // Many more entries, starting far beyond the first ones, move the table, not the vector
  // handed out.
  for (size_t k = 10; k < 5010; ++k)
    cache.write(3 * k, 3 * k + 1, {static_cast<double>(k)});
  cache.write(2, 3, {4});
  EXPECT_EQ(held, (Stats{4}));
  for (size_t k = 10; k < 5010; ++k) {
    ASSERT_EQ(read(cache, 3 * k, 3 * k + 1), (Stats{static_cast<double>(k)})) << k;
  }

  // A range replaced by another on its start leaves the vector handed out as it was.
  cache.write(2, 2, {5, 5});
  EXPECT_EQ(held, (Stats{4}));
  EXPECT_EQ(*cache.copyOf(2, 2), (Stats{5, 5}));
  EXPECT_EQ(cache.copyOf(2, 3), nullptr);
}

// Trees grown by random splits, checked against a plain map of every range that exists.
TEST(RangeStatsCache, RandomSplitsAgreeWithAMap) {
  // Model of one live range: its own values and, once a split has been found, those of its sides.
  struct Entry {
    Stats node;
    bool hasSides = false;
    Stats left, right;
  };
  std::mt19937_64 rng(7);
  for (size_t trial = 0; trial < 40; ++trial) {
    const size_t width = trial % 4;
    const size_t n = 1 + rng() % 300;
    Table table(width);
    // Even trials reserve room up front; odd ones make the table grow while entries are live.
    if (trial % 2 == 0) {
      table.reservePositions(n);
      table.reserveNodes(n / 2);
    }
    NodeCache nodes(table);
    SidesCache sides(table);
    std::map<std::pair<size_t, size_t>, Entry> expected;
    auto stats = [&](size_t size) {
      Stats s(size);
      for (double& v : s)
        v = static_cast<double>(rng() % 1000);
      return s;
    };
    expected[{0, n - 1}].node = stats(width);
    nodes.write(0, n - 1, expected[{0, n - 1}].node);
    for (size_t step = 0; step < 400; ++step) {
      auto it = expected.begin();
      std::advance(it, static_cast<long>(rng() % expected.size()));
      const auto [start, end] = it->first;
      Entry& e = it->second;
      // The first visit to a range stores its sides and a later one splits it. A single position
      // can receive sides but is never split.
      if (!e.hasSides) {
        // The node's best split is found: its sides are kept, some of them empty.
        e.hasSides = true;
        e.left = stats(rng() % (width + 1));
        e.right = stats(rng() % (width + 1));
        sides.write(start, end,
                    {{{e.left.data(), e.left.size()}, {e.right.data(), e.right.size()}}});
      } else if (end > start) {
        // The node splits: its sides become the children's stats.
        const size_t cut = start + rng() % (end - start);
        // The copy is needed because erasing the map entry leaves e dangling.
        const Entry parent = e;
        expected.erase(it);
        // Both routes, the direct hand-over and the separate writes, must leave the table in the
        // same state.
        if (step % 2 == 0) {
          ASSERT_TRUE(table.splitSides(start, end, start, cut, cut + 1, end));
        } else {
          // The sides emptied, then each written as its child's stats.
          sides.write(start, end, {{{nullptr, 0}, {nullptr, 0}}});
          nodes.write(start, cut, parent.left);
          nodes.write(cut + 1, end, parent.right);
        }
        expected[{start, cut}].node = parent.left;
        expected[{cut + 1, end}].node = parent.right;
      }
      // Every live range is checked after each step, so a write that damages a neighbour shows up
      // at once.
      for (const auto& [range, want] : expected) {
        ASSERT_EQ(read(nodes, range.first, range.second), want.node) << trial << " " << step;
        const double* data = nullptr;
        SidesCache::Sizes sizes{};
        ASSERT_EQ(sides.find(range.first, range.second, data, sizes), want.hasSides);
        if (!want.hasSides) continue;
        ASSERT_EQ(Stats(data, data + sizes[0]), want.left) << trial << " " << step;
        // The right values follow directly after the left ones in the same run of memory.
        ASSERT_EQ(Stats(data + sizes[0], data + sizes[0] + sizes[1]), want.right);
      }
    }
  }
}

TEST(RangeStatsCache, SidesAreKeptApartAndCanBeEmptied) {
  Table table(2);
  SidesCache cache(table);
  const Stats left = {1, 2};
  const Stats right = {3};
  cache.write(0, 7, {{{left.data(), left.size()}, {right.data(), right.size()}}});
  const std::vector<Stats>& held = *cache.copyOf(0, 7);
  EXPECT_EQ(held, (std::vector<Stats>{{1, 2}, {3}}));

  cache.write(0, 7, {{{nullptr, 0}, {nullptr, 0}}});
  const double* data = nullptr;
  SidesCache::Sizes sizes;
  ASSERT_TRUE(cache.find(0, 7, data, sizes));
  EXPECT_EQ(sizes[0], 0u);
  EXPECT_EQ(sizes[1], 0u);
  EXPECT_EQ(held, (std::vector<Stats>{{}, {}}));
}

TEST(RangeStatsCache, ANodeAndItsSidesAreSeparateEntries) {
  Table table(2);
  NodeCache nodes(table);
  SidesCache sides(table);
  nodes.write(0, 9, {1, 2});
  EXPECT_EQ(sides.copyOf(0, 9), nullptr);
  // A node without sides has nothing to hand down to children.
  EXPECT_FALSE(table.splitSides(0, 9, 0, 4, 5, 9));
  EXPECT_EQ(read(nodes, 0, 9), (Stats{1, 2}));
  EXPECT_EQ(nodes.copyOf(0, 4), nullptr);

  const Stats left = {3};
  const Stats right = {4, 5};
  sides.write(0, 9, {{{left.data(), left.size()}, {right.data(), right.size()}}});
  sides.write(3, 9, {{{right.data(), right.size()}, {left.data(), left.size()}}});
  EXPECT_EQ(read(nodes, 0, 9), (Stats{1, 2}));
  EXPECT_EQ(*sides.copyOf(0, 9), (std::vector<Stats>{{3}, {4, 5}}));
  EXPECT_EQ(*sides.copyOf(3, 9), (std::vector<Stats>{{4, 5}, {3}}));
  // Storing sides for the range 3 to 9 does not create a node entry there.
  EXPECT_EQ(nodes.copyOf(3, 9), nullptr);
}

TEST(RangeStatsCache, EntriesWithoutValuesStillExist) {
  Table table(2);
  NodeCache cache(table);
  cache.write(4, 4, Stats{});
  // An entry with no values gives a pointer to an empty vector, whereas an absent one gives a null
  // pointer.
  ASSERT_NE(cache.copyOf(4, 4), nullptr);
  EXPECT_TRUE(cache.copyOf(4, 4)->empty());
}

}  // namespace
