#pragma once

#include <cstddef>
#include <functional>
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
  // throw, what the lowest of them threw is rethrown.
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
