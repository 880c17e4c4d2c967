#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

// Threads a caller lends to one training. The core's long passes over a column cut themselves
// into parts and hand them to a Parallel when they have one (the engine lends the threads its
// columns leave idle); without one they run the parts in order, on the calling thread. A part
// writes only its own slice of the outputs, and every floating-point sum that decides a result
// stays within one part, in the order one thread would add it: the results are the same for
// any number of threads.
class Parallel {
 public:
  virtual ~Parallel() = default;
  // How many threads the parts may run on at once.
  virtual size_t threads() const = 0;
  // Runs work(p) once for every p in [0, parts) and returns when every part has run. When parts
  // throw, what the lowest of them threw is rethrown. A part may run parts of its own.
  virtual void run(size_t parts, const std::function<void(size_t)>& work) const = 0;
};

// How many parts to cut a pass over n elements into: one per thread lent, none below `grain`
// elements (a part costs a hand-over).
inline size_t partsFor(const Parallel* parallel, size_t n, size_t grain = size_t{1} << 18) {
  if (parallel == nullptr || n < 2 * grain) return 1;
  const size_t threads = parallel->threads();
  return threads < n / grain ? threads : n / grain;
}

// Runs work(p) for p in [0, parts), on parallel's threads when it has more than one part.
inline void runParts(const Parallel* parallel, size_t parts,
                     const std::function<void(size_t)>& work) {
  if (parallel == nullptr || parts <= 1) {
    for (size_t p = 0; p < parts; ++p)
      work(p);
    return;
  }
  parallel->run(parts, work);
}

// Positions [first, second) of part p when n positions are cut into `parts` near-equal parts.
inline std::pair<size_t, size_t> partRange(size_t n, size_t parts, size_t p) {
  return {n / parts * p + (p < n % parts ? p : n % parts),
          n / parts * (p + 1) + (p + 1 < n % parts ? p + 1 : n % parts)};
}

// Whether found(begin, end) is true for any part [begin, end) of a pass over n positions. For
// order-free tests (is any value out of range?): the answer is the same however the positions
// are cut, so a check in parts reports exactly what the one-thread check reports.
template <typename Found>
bool anyInParts(const Parallel* parallel, size_t n, Found found) {
  const size_t parts = partsFor(parallel, n);
  // A byte per part: parts write only their own.
  std::unique_ptr<unsigned char[]> hit(new unsigned char[parts]());
  runParts(parallel, parts, [&](size_t p) {
    const auto [begin, end] = partRange(n, parts, p);
    hit[p] = found(begin, end) ? 1 : 0;
  });
  for (size_t p = 0; p < parts; ++p) {
    if (hit[p] != 0) return true;
  }
  return false;
}
