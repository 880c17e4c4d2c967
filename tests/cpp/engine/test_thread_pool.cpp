#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/thread_pool.hpp"

using engine::forEachItem;
using engine::ItemError;
using engine::resolveThreadCount;

TEST(ResolveThreadCount, Table) {
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  struct Case {
    long requested;
    size_t items;
    size_t expected;
  };
  const Case cases[] = {
      {1, 10, 1},        {4, 10, 4}, {4, 2, 2},  {4, 0, 1},
      {-1, 1000, cores}, {-1, 1, 1}, {0, 10, 1}, {-7, 10, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveThreadCount(c.requested, c.items), c.expected)
        << c.requested << " threads for " << c.items << " items";
  }
}

TEST(ForEachItem, RunsEveryItemOnceForAnyThreadCount) {
  for (const size_t threads : {1, 2, 4, 16}) {
    std::vector<std::atomic<int>> runs(1000);
    forEachItem(runs.size(), threads, [&](size_t i) { runs[i].fetch_add(1); });
    for (size_t i = 0; i < runs.size(); ++i)
      ASSERT_EQ(runs[i].load(), 1) << "item " << i << " with " << threads << " threads";
  }
}

TEST(ForEachItem, NoItemsRunsNothing) {
  forEachItem(0, 4, [](size_t) { FAIL() << "no item to run"; });
}

// Items 40 and 7 fail; 7 must be reported whatever the timing, every item below it must have
// run, and no item may run twice.
TEST(ForEachItem, ReportsTheLowestFailingItemAfterEveryThreadStopped) {
  for (const size_t threads : {1, 2, 4}) {
    std::vector<std::atomic<int>> runs(100);
    try {
      forEachItem(runs.size(), threads, [&](size_t i) {
        runs[i].fetch_add(1);
        if (i == 40) throw std::runtime_error("forty");
        if (i == 7) throw std::invalid_argument("seven");
      });
      FAIL() << "no error with " << threads << " threads";
    } catch (const ItemError& e) {
      EXPECT_EQ(e.item(), 7u);
      EXPECT_STREQ(e.what(), "seven");
      EXPECT_THROW(std::rethrow_exception(e.cause()), std::invalid_argument);
    }
    for (size_t i = 0; i < 7; ++i)
      EXPECT_EQ(runs[i].load(), 1) << "item " << i;
    for (auto& r : runs)
      EXPECT_LE(r.load(), 1);
  }
}

TEST(ForEachItem, NonStandardExceptionsAreReported) {
  try {
    forEachItem(3, 2, [](size_t i) {
      if (i == 2) throw 42;
    });
    FAIL();
  } catch (const ItemError& e) {
    EXPECT_EQ(e.item(), 2u);
    EXPECT_STREQ(e.what(), "unknown error");
  }
}
