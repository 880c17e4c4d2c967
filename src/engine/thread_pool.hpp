#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string>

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

}  // namespace engine
