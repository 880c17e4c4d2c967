#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Total weighted absolute deviation from the weighted median of a multiset of ranked values
// that grows and shrinks one element at a time, in amortised constant time per change while the
// median moves by few ranks. The sums run in double across many additions and subtractions, so
// the answer is approximate: it only rules boundaries out, and operations() lets the caller bound
// the rounding.
class RunningMedianDeviation {
 public:
  // values: the distinct values, ascending, indexed by rank. Forgets every element.
  void reset(const std::vector<float>& values);
  // The element of a rank must have been inserted before it is removed; weights are not negative.
  void insert(int rank, double weight);
  void remove(int rank, double weight);
  // A hint that the rank's slot is needed soon.
  void prefetch(int rank) const { __builtin_prefetch(&slots_[rank], 1); }
  // Sum of weight * |value - median| over the elements.
  double deviation();
  // Additions and subtractions on running sums since reset: the bound on rounding grows with it.
  size_t operations() const { return operations_; }

 private:
  // What the elements of one rank add up to. Slots left from before the last reset carry an
  // older generation and count as empty, so a reset touches none of them.
  struct Slot {
    double weight;
    int count;
    unsigned generation;
  };

  const float* value_ = nullptr;
  std::vector<Slot> slots_;
  std::vector<uint64_t> present_;  // bit k: some element has rank k
  unsigned generation_ = 0;
  int median_ = -1;                // rank whose value is the median; -1 when empty
  double weightBelow_ = 0.0;       // of the ranks below the median
  double weightedBelow_ = 0.0;     // weight * value of the ranks below the median
  double weight_ = 0.0;
  double weighted_ = 0.0;
  size_t operations_ = 0;

  Slot& slot(int rank) {
    Slot& s = slots_[rank];
    if (s.generation != generation_) s = {0.0, 0, generation_};
    return s;
  }
  int nextPresent(int rank) const;
  int previousPresent(int rank) const;
  void moveUp();
  void moveDown();
};
