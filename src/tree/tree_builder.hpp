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

  void buildTree(T& root, FindSplit findSplit, CreateChildren createChildren,
                 OnSplit onSplit) const {
    std::unique_ptr<frontiers::IFrontier<T>> frontier = makeFrontier();
    size_t leafCount = 0;
    if (root.impurity > epsilon && findSplit(root, minLeafSize)) {
      frontier->push(root);
      leafCount = 1;
    }
    // With maxLeafNodes 0 the unsigned subtraction wraps to the largest size_t,
    // so the leaf limit never stops growth.
    while (frontier->size() != 0 && !(maxLeafNodes - 1 < leafCount)) {
      T candidate = frontier->peek();
      frontier->pop();
      if (!isSplittable(candidate)) continue;
      std::vector<T> children = createChildren(candidate);
      onSplit(candidate, children);
      leafCount += children.size() - 1;
      for (T& child : children) {
        if (child.impurity > epsilon && depthAllowsSplit(child.depth) &&
            findSplit(child, minLeafSize)) {
          frontier->push(child);
        }
      }
    }
  }

  size_t minLeafSize;
  double minGainSplit;
  size_t maxDepth;
  size_t maxLeafNodes;
  const double epsilon = std::numeric_limits<double>::epsilon();

 private:
  std::unique_ptr<frontiers::IFrontier<T>> makeFrontier() const {
    if (maxLeafNodes != 0) return std::make_unique<frontiers::Heap<T>>();
    return std::make_unique<frontiers::Stack<T>>();
  }

  bool depthAllowsSplit(size_t depth) const { return maxDepth == 0 || depth < maxDepth; }

  // Written as "drop when" comparisons so that a NaN gain or impurity is kept.
  bool isSplittable(const T& candidate) const {
    if (epsilon >= candidate.impurity) return false;
    if (minGainSplit > epsilon + candidate.gain) return false;
    return depthAllowsSplit(candidate.depth);
  }
};
