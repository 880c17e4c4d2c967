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

// The threads stay for the next pass: every pass, on the same ItemThreads, runs each part once,
// whatever ran before it, and a failing pass leaves the next one whole.
TEST(ItemThreads, EveryPassRunsEachPartOnceOnTheSameThreads) {
  for (const size_t threads : {1, 2, 3}) {
    const engine::ItemThreads lent(threads);
    for (size_t pass = 0; pass < 200; ++pass) {
      std::vector<std::atomic<int>> runs(pass % 7);
      if (pass % 50 == 3) {
        EXPECT_THROW(lent.run(runs.size(), [](size_t p) {
          if (p == 1) throw std::out_of_range("one");
        }),
                     std::out_of_range);
        continue;
      }
      lent.run(runs.size(), [&](size_t p) { runs[p].fetch_add(1); });
      for (size_t p = 0; p < runs.size(); ++p)
        ASSERT_EQ(runs[p].load(), 1) << "part " << p << " of pass " << pass;
    }
  }
}

// The lowest failing part's own exception comes out, as from parts run in order; no part above
// it starts once it has failed, so which one is reported does not depend on the timing.
TEST(ItemThreads, RethrowsTheLowestFailingPart) {
  const engine::ItemThreads lent(3);
  for (int round = 0; round < 20; ++round) {
    try {
      lent.run(64, [](size_t p) {
        if (p == 50) throw std::runtime_error("fifty");
        if (p == 9) throw std::invalid_argument("nine");
      });
      FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "nine");
    }
  }
}

// A pass started from within a part runs its parts in order on that part's thread, rather than
// waiting for threads that are busy with the outer pass.
TEST(ItemThreads, APassWithinAPartRunsInOrderOnItsThread) {
  const engine::ItemThreads lent(2);
  std::vector<std::atomic<int>> runs(4 * 5);
  lent.run(4, [&](size_t outer) {
    std::vector<size_t> order;
    lent.run(5, [&](size_t inner) {
      order.push_back(inner);
      runs[outer * 5 + inner].fetch_add(1);
    });
    EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4}));
  });
  for (size_t i = 0; i < runs.size(); ++i)
    EXPECT_EQ(runs[i].load(), 1) << "part " << i;
}
