/*
 * Pins the order in which candidates leave the two frontiers, a stack and a heap, and the
 * comparison of gains the heap relies on. Candidates are built with a gain and a tag, pushed, then
 * drained through the common interface, so a test compares just the list of tags.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tree/heap.hpp"
#include "tree/stack.hpp"
#include "tree/univariate_split_candidate.hpp"

namespace {

UnivariateSplitCandidate withGain(double gain, size_t tag) {
  UnivariateSplitCandidate c;
  c.gain = gain;
  c.start = tag;  // identifies the candidate; never part of the order
  return c;
}

// Empties the frontier as it goes. The tag is read before pop, since pop removes the element that
// peek refers to.
std::vector<size_t> drain(frontiers::IFrontier<UnivariateSplitCandidate>& frontier) {
  std::vector<size_t> tags;
  while (!frontier.empty()) {
    tags.push_back(frontier.peek().start);
    frontier.pop();
  }
  return tags;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

}  // namespace

// A plain < on doubles is false for NaN on either side, which would leave a heap without a
// consistent order. Each pair is compared both ways, so two false results mean equal and one true
// result fixes the direction.
TEST(GainOrder, TotalOrderWithNaNsAndSignedZeros) {
  struct Case {
    const char* name;
    double a, b;
    bool aLessB, bLessA;
  };
  const Case cases[] = {
      {"numbers", 0.1, 0.5, true, false},
      {"infinity above large", 1e300, kInf, true, false},
      {"positive NaN above infinity", kInf, kNaN, true, false},
      {"negative NaN below minus infinity", -kNaN, -kInf, true, false},
      {"negative NaN below positive NaN", -kNaN, kNaN, true, false},
      {"NaNs of one sign are equal", kNaN, kNaN, false, false},
      {"negative NaNs are equal", -kNaN, -kNaN, false, false},
      {"signed zeros are equal", -0.0, 0.0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.aLessB, withGain(c.a, 0) < withGain(c.b, 1));
    EXPECT_EQ(c.bLessA, withGain(c.b, 1) < withGain(c.a, 0));
  }
}

TEST(Stack, LastInFirstOut) {
  frontiers::Stack<UnivariateSplitCandidate> stack;
  EXPECT_TRUE(stack.empty());
  for (size_t tag : {1, 2, 3}) stack.push(withGain(0.0, tag));
  EXPECT_EQ(3u, stack.size());
  EXPECT_FALSE(stack.empty());
  EXPECT_EQ((std::vector<size_t>{3, 2, 1}), drain(stack));
  EXPECT_EQ(0u, stack.size());
}

TEST(Heap, GreatestGainFirst) {
  frontiers::Heap<UnivariateSplitCandidate> heap;
  EXPECT_TRUE(heap.empty());
  heap.push(withGain(0.1, 1));
  heap.push(withGain(0.5, 2));
  heap.push(withGain(0.3, 3));
  EXPECT_EQ((std::vector<size_t>{2, 3, 1}), drain(heap));
}

// Read from the top: positive NaN (3), infinity (4), 1e300 (2), -1e300 (5), negative NaN (1).
TEST(Heap, NaNsAndInfinitiesFollowTheGainOrder) {
  frontiers::Heap<UnivariateSplitCandidate> heap;
  heap.push(withGain(-kNaN, 1));
  heap.push(withGain(1e300, 2));
  heap.push(withGain(kNaN, 3));
  heap.push(withGain(kInf, 4));
  heap.push(withGain(-1e300, 5));
  EXPECT_EQ((std::vector<size_t>{3, 4, 2, 5, 1}), drain(heap));
}

// Equal gains come out in the order the sift rules give them: after the first
// pop the hole moves into the right child, which then surfaces first.
TEST(Heap, EqualGainsKeepTheSiftOrder) {
  frontiers::Heap<UnivariateSplitCandidate> heap;
  heap.push(withGain(0.0, 1));
  heap.push(withGain(-0.0, 2));
  heap.push(withGain(0.0, 3));
  heap.push(withGain(-0.0, 4));
  // Popping 1 from [1, 2, 3, 4] lifts 3 and leaves [3, 2, 4]; popping 3 leaves only a left child
  // to lift, giving [2, 4].
  EXPECT_EQ((std::vector<size_t>{1, 3, 2, 4}), drain(heap));
}

TEST(Heap, EqualGainsBelowAGreaterOne) {
  frontiers::Heap<UnivariateSplitCandidate> heap;
  for (size_t tag : {1, 2, 3, 4, 5}) heap.push(withGain(1.0, tag));
  // After 6 leaves, each pop lifts the right child on a tie and puts the last element in the hole:
  // [1, 2, 3, 4, 5], [3, 2, 5, 4], [5, 2, 4], [2, 4], [4].
  heap.push(withGain(2.0, 6));
  // 6 sifts up past 3 and 1: [6, 2, 1, 4, 5, 3].
  EXPECT_EQ((std::vector<size_t>{6, 1, 3, 5, 2, 4}), drain(heap));
}
