/*
 * Runs numbered work items on several threads that drain one shared queue, the calling thread
 * among them. Each call builds its own queue and returns only after its helpers have stopped using
 * it, which is what lets them hold plain references to it. forEachItem starts and joins its
 * threads on every call, while ItemThreads keeps a team asleep between passes and wakes it by
 * raising a pass number.
 */
#include "engine/thread_pool.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace engine {

namespace {

std::string describe(const std::exception_ptr& cause) {
  try {
    std::rethrow_exception(cause);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// Hands out items and keeps the lowest failure.
class ItemQueue {
 public:
  explicit ItemQueue(size_t items) : items_(items) {}

  // The next item to run, or false when none is left below the lowest failure.
  bool next(size_t& item) {
    // Relaxed order is enough, since the atomic increment alone gives each caller a different
    // index. The counter may run past items_; the test below then returns false.
    item = next_.fetch_add(1, std::memory_order_relaxed);
    return item < items_ && item < lowestFailure_.load(std::memory_order_acquire);
  }

  void fail(size_t item, std::exception_ptr cause) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The mutex makes this test and the two writes one step, so cause_ stays paired with the
    // lowest failed index.
    if (item >= lowestFailure_.load(std::memory_order_relaxed)) return;
    cause_ = std::move(cause);
    lowestFailure_.store(item, std::memory_order_release);
  }

  // Reads cause_ without the mutex, so every draining thread must have stopped first.
  void rethrowLowestFailure() const {
    const size_t failed = lowestFailure_.load(std::memory_order_acquire);
    if (failed != kNone) throw ItemError(failed, cause_);
  }

 private:
  static constexpr size_t kNone = std::numeric_limits<size_t>::max();
  const size_t items_;
  std::atomic<size_t> next_{0};
  std::atomic<size_t> lowestFailure_{kNone};
  std::mutex mutex_;
  std::exception_ptr cause_;
};

void drain(ItemQueue& queue, const std::function<void(size_t)>& work) {
  size_t item = 0;
  while (queue.next(item)) {
    try {
      work(item);
    } catch (...) {
      // An exception leaving a helper thread would end the program. The next index this thread
      // draws is higher than the failed one, so its loop then ends.
      queue.fail(item, std::current_exception());
    }
  }
}

}  // namespace

// message_ reads the member cause_, as the parameter has been moved from by then; cause_ must
// therefore stay declared before message_.
ItemError::ItemError(size_t item, std::exception_ptr cause)
    : item_(item), cause_(std::move(cause)), message_(describe(cause_)) {}

size_t resolveThreadCount(long requested, size_t items) {
  size_t threads = 1;
  if (requested == -1) {
    // hardware_concurrency may return 0 when the count is unknown.
    threads = std::max<size_t>(1, std::thread::hardware_concurrency());
  } else if (requested > 0) {
    threads = static_cast<size_t>(requested);
  }
  return std::max<size_t>(1, std::min(threads, items));
}

size_t threadsPerItem(long requested, size_t items) {
  if (items == 0) return 1;
  // The huge item count lifts the cap on threads: 16 threads over 5 items give 3 each, and 4 over
  // 10 give 1.
  return std::max<size_t>(1, resolveThreadCount(requested, std::numeric_limits<size_t>::max()) /
                                 items);
}

// The threads of an ItemThreads besides the caller's, waiting for passes between them.
class ItemThreads::Team {
 public:
  explicit Team(size_t helpers) {
    for (size_t t = 0; t < helpers; ++t) {
      try {
        helpers_.emplace_back([this] { serve(); });
      } catch (const std::system_error&) {
        break;  // the system refused another thread: the ones started share the parts
      }
    }
  }

  ~Team() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      // Set under the mutex, so that a helper cannot miss it between testing its condition and
      // falling asleep.
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& helper : helpers_)
      helper.join();
  }

  // Drains the queue on the calling thread and every helper; returns once all have stopped.
  void run(ItemQueue& queue, const std::function<void(size_t)>& work) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      queue_ = &queue;
      work_ = &work;
      ++pass_;
      // Every helper reports back for each pass, even one that wakes to a drained queue.
      busy_ = helpers_.size();
    }
    wake_.notify_all();
    drain(queue, work);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
  }

 private:
  void serve() {
    uint64_t served = 0;
    for (;;) {
      ItemQueue* queue = nullptr;
      const std::function<void(size_t)>* work = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // Comparing pass numbers makes a helper serve a pass once, and lets it catch a pass
        // announced before it began to wait.
        wake_.wait(lock, [&] { return stopping_ || pass_ != served; });
        if (stopping_) return;
        served = pass_;
        queue = queue_;
        work = work_;
      }
      drain(*queue, *work);
      const std::lock_guard<std::mutex> lock(mutex_);
      if (--busy_ == 0) done_.notify_one();
    }
  }

  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  ItemQueue* queue_ = nullptr;
  const std::function<void(size_t)>* work_ = nullptr;
  uint64_t pass_ = 0;
  size_t busy_ = 0;
  bool stopping_ = false;
};

ItemThreads::ItemThreads(size_t threads) : threads_(threads) {}

ItemThreads::~ItemThreads() = default;

void ItemThreads::run(size_t parts, const std::function<void(size_t)>& work) const {
  ItemQueue queue(parts);
  // The exchange comes last, so a pass that drains alone never sets the flag, which only the guard
  // in this branch clears. Waiting for the flag instead would deadlock a pass started from within
  // a part.
  if (threads_ > 1 && parts > 1 && !running_.exchange(true, std::memory_order_acquire)) {
    struct Done {
      // Clears the flag on every way out of the branch, also when creating the team throws.
      std::atomic<bool>& running;
      ~Done() { running.store(false, std::memory_order_release); }
    } done{running_};
    {
      const std::lock_guard<std::mutex> lock(starting_);
      if (!team_) team_ = std::make_unique<Team>(threads_ - 1);
    }
    team_->run(queue, work);
  } else {
    drain(queue, work);
  }
  try {
    queue.rethrowLowestFailure();
  } catch (const ItemError& failed) {
    std::rethrow_exception(failed.cause());
  }
}

void forEachItem(size_t items, size_t threads, const std::function<void(size_t)>& work) {
  ItemQueue queue(items);
  std::vector<std::thread> helpers;
  const size_t wanted = std::min(threads, items);
  // Counts from 1 because the calling thread drains too: four wanted threads mean three helpers.
  for (size_t t = 1; t < wanted; ++t) {
    try {
      helpers.emplace_back(drain, std::ref(queue), std::cref(work));
    } catch (const std::system_error&) {
      break;  // the system refused another thread: the ones started share the items
    }
  }
  drain(queue, work);
  // Joined before any rethrow, since destroying a joinable std::thread terminates the program.
  for (std::thread& helper : helpers)
    helper.join();
  queue.rethrowLowestFailure();
}

}  // namespace engine
