#pragma once

#include <utility>
#include <vector>

#include "tree/frontier.hpp"

namespace frontiers {

// Best-first growth: a binary max-heap by T's less-than. The sift rules are
// fixed because they alone decide the order of candidates with equal gains.
template <typename T>
class Heap final : public IFrontier<T> {
 public:
  const T& peek() const override { return items.front(); }

  void push(const T& candidate) override {
    items.push_back(candidate);
    T item = std::move(items.back());
    siftUp(items.size() - 1, std::move(item));
  }

  void pop() override {
    T last = std::move(items.back());
    items.pop_back();
    if (items.empty()) return;
    siftUp(moveHoleToLeaf(), std::move(last));
  }

  size_t size() const override { return items.size(); }

 private:
  // Moves the hole at the root down to a leaf, always into the greater child
  // (the right one unless it is less than the left one); returns the leaf.
  size_t moveHoleToLeaf() {
    const size_t n = items.size();
    size_t hole = 0;
    for (size_t child = 2 * hole + 1; child < n; child = 2 * hole + 1) {
      const size_t right = child + 1;
      if (right < n && !(items[right] < items[child])) child = right;
      items[hole] = std::move(items[child]);
      hole = child;
    }
    return hole;
  }

  // Parents strictly less than the item move down into the hole.
  void siftUp(size_t hole, T item) {
    while (hole > 0) {
      const size_t parent = (hole - 1) / 2;
      if (!(items[parent] < item)) break;
      items[hole] = std::move(items[parent]);
      hole = parent;
    }
    items[hole] = std::move(item);
  }

  std::vector<T> items;
};

}  // namespace frontiers
