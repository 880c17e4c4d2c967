/*
 * Keeps waiting candidates in a vector whose back is the next one out, whatever their gains.
 */
#pragma once

#include <vector>

#include "tree/frontier.hpp"

namespace frontiers {

// Depth-first growth: last in, first out.
template <typename T>
class Stack final : public IFrontier<T> {
 public:
  const T& peek() const override { return items.back(); }
  // Needs a nonempty stack, and ends the life of the element peek refers to.
  void pop() override { items.pop_back(); }
  void push(const T& candidate) override { items.push_back(candidate); }
  size_t size() const override { return items.size(); }

 private:
  std::vector<T> items;
};

}  // namespace frontiers
