#pragma once

#include <cstddef>

namespace frontiers {

// Candidates that have been searched and wait to be split.
template <typename T>
class IFrontier {
 public:
  virtual ~IFrontier() = default;
  virtual const T& peek() const = 0;
  virtual void pop() = 0;
  virtual void push(const T& candidate) = 0;
  virtual size_t size() const = 0;
  bool empty() const { return size() == 0; }
};

}  // namespace frontiers
