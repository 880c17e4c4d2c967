#include "engine/thread_pool.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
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
    item = next_.fetch_add(1, std::memory_order_relaxed);
    return item < items_ && item < lowestFailure_.load(std::memory_order_acquire);
  }

  void fail(size_t item, std::exception_ptr cause) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (item >= lowestFailure_.load(std::memory_order_relaxed)) return;
    cause_ = std::move(cause);
    lowestFailure_.store(item, std::memory_order_release);
  }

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
      queue.fail(item, std::current_exception());
    }
  }
}

}  // namespace

ItemError::ItemError(size_t item, std::exception_ptr cause)
    : item_(item), cause_(std::move(cause)), message_(describe(cause_)) {}

size_t resolveThreadCount(long requested, size_t items) {
  size_t threads = 1;
  if (requested == -1) {
    threads = std::max<size_t>(1, std::thread::hardware_concurrency());
  } else if (requested > 0) {
    threads = static_cast<size_t>(requested);
  }
  return std::max<size_t>(1, std::min(threads, items));
}

size_t threadsPerItem(long requested, size_t items) {
  if (items == 0) return 1;
  return std::max<size_t>(1, resolveThreadCount(requested, std::numeric_limits<size_t>::max()) /
                                 items);
}

void ItemThreads::run(size_t parts, const std::function<void(size_t)>& work) const {
  try {
    forEachItem(parts, threads_, work);
  } catch (const ItemError& failed) {
    std::rethrow_exception(failed.cause());
  }
}

void forEachItem(size_t items, size_t threads, const std::function<void(size_t)>& work) {
  ItemQueue queue(items);
  std::vector<std::thread> helpers;
  const size_t wanted = std::min(threads, items);
  for (size_t t = 1; t < wanted; ++t) {
    try {
      helpers.emplace_back(drain, std::ref(queue), std::cref(work));
    } catch (const std::system_error&) {
      break;  // the system refused another thread: the ones started share the items
    }
  }
  drain(queue, work);
  for (std::thread& helper : helpers)
    helper.join();
  queue.rethrowLowestFailure();
}

}  // namespace engine
