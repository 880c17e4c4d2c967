#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/parallel.hpp"

namespace engine {

// The failure of one work item, carrying the item's index and what it threw.
class ItemError : public std::exception {
 public:
  ItemError(size_t item, std::exception_ptr cause);
  size_t item() const { return item_; }
  const std::exception_ptr& cause() const { return cause_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  size_t item_;
  std::exception_ptr cause_;
  std::string message_;
};

// Number of worker threads for a requested count: -1 means every core; at most `items`, at
// least 1.
size_t resolveThreadCount(long requested, size_t items);

// Runs work(i) for every i in [0, items) on `threads` threads, the calling one among them;
// items are handed out in ascending order. When items fail, ItemError for the lowest failing
// index is thrown once every thread has stopped: after a failure no item above it starts, and
// every item below it still runs, so which error is reported does not depend on the timing.
void forEachItem(size_t items, size_t threads, const std::function<void(size_t)>& work);

// Threads each of `items` items may spread its own work over when they all run at once on the
// threads a request resolves to: the ones the items leave idle, shared out (at least 1).
size_t threadsPerItem(long requested, size_t items);

// A Parallel on `threads` threads, the calling one among them: parts are handed out as
// forEachItem hands out items, and a failing part's own exception is rethrown, as if the parts
// had run in order. The other threads start at the first pass of several parts and wait for
// the next pass between passes, until the ItemThreads is destroyed: a column's sort and walks
// run dozens of short passes, and each would otherwise pay for starting its threads. A pass
// started from within a part (or while another thread's pass runs) runs its parts in order on
// its own thread.
class ItemThreads : public Parallel {
 public:
  explicit ItemThreads(size_t threads);
  ~ItemThreads() override;
  ItemThreads(const ItemThreads&) = delete;
  ItemThreads& operator=(const ItemThreads&) = delete;
  size_t threads() const override { return threads_; }
  void run(size_t parts, const std::function<void(size_t)>& work) const override;

 private:
  class Team;
  size_t threads_;
  mutable std::mutex starting_;
  mutable std::unique_ptr<Team> team_;
  mutable std::atomic<bool> running_{false};
};

}  // namespace engine
