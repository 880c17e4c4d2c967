#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "tree/frontier.hpp"
#include "tree/heap.hpp"
#include "tree/stack.hpp"

// The one growth loop: knows nothing of features or criteria, only candidates
// with a depth, an impurity and a gain, and the four growth limits.
template <typename T>
class TreeBuilder {
 public:
  using FindSplit = std::function<bool(T&, size_t)>;
  using CreateChildren = std::function<std::vector<T>(T&)>;
  using OnSplit = std::function<void(T&, std::vector<T>&)>;

  TreeBuilder(size_t minLeafSize, double minGainSplit, size_t maxDepth, size_t maxLeafNodes)
      : minLeafSize(minLeafSize),
        minGainSplit(minGainSplit),
        maxDepth(maxDepth),
        maxLeafNodes(maxLeafNodes) {}

  // The callbacks may be any callables of the FindSplit, CreateChildren and OnSplit shapes;
  // they are called directly, not through std::function.
  template <typename Find, typename Create, typename Split>
  void buildTree(T& root, Find&& findSplit, Create&& createChildren, Split&& onSplit) const {
    if (maxLeafNodes != 0) {
      grow<frontiers::Heap<T>>(root, findSplit, createChildren, onSplit);
    } else {
      grow<frontiers::Stack<T>>(root, findSplit, createChildren, onSplit);
    }
  }

  size_t minLeafSize;
  double minGainSplit;
  size_t maxDepth;
  size_t maxLeafNodes;
  const double epsilon = std::numeric_limits<double>::epsilon();

 private:
  template <typename Frontier, typename Find, typename Create, typename Split>
  void grow(T& root, Find& findSplit, Create& createChildren, Split& onSplit) const {
    Frontier frontier;
    size_t leafCount = 0;
    if (root.impurity > epsilon && findSplit(root, minLeafSize)) {
      frontier.push(root);
      leafCount = 1;
    }
    // With maxLeafNodes 0 the unsigned subtraction wraps to the largest size_t,
    // so the leaf limit never stops growth.
    while (frontier.size() != 0 && !(maxLeafNodes - 1 < leafCount)) {
      T candidate = frontier.peek();
      frontier.pop();
      if (!isSplittable(candidate)) continue;
      // Any container of children: a vector, or an array where their number is fixed.
      auto children = createChildren(candidate);
      onSplit(candidate, children);
      leafCount += children.size() - 1;
      for (T& child : children) {
        if (child.impurity > epsilon && depthAllowsSplit(child.depth) &&
            findSplit(child, minLeafSize)) {
          frontier.push(child);
        }
      }
    }
  }

  bool depthAllowsSplit(size_t depth) const { return maxDepth == 0 || depth < maxDepth; }

  // Written as "drop when" comparisons so that a NaN gain or impurity is kept.
  bool isSplittable(const T& candidate) const {
    if (epsilon >= candidate.impurity) return false;
    if (minGainSplit > epsilon + candidate.gain) return false;
    return depthAllowsSplit(candidate.depth);
  }
};
