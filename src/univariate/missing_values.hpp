#pragma once

#include <armadillo>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

#include "core/parallel.hpp"

namespace missing_values {

// A feature value is missing when it is NaN or infinite: its magnitude as a double exceeds the
// largest finite double.
inline bool isMissing(float value) {
  return !(std::fabs(static_cast<double>(value)) <= std::numeric_limits<double>::max());
}

// One feature split into its finite values, ascending, and its missing ones. Equal finite values
// keep their positions in ascending order (-0.0 and +0.0 count as equal).
struct SortedValues {
  arma::Col<unsigned long long> order;  // positions of the finite values, in sorted order
  arma::Row<float> values;              // the finite values, ascending
  std::vector<size_t> missing;          // positions of the missing values, ascending
  // Room for spareSlots 8-byte entries that the sort has finished with. A trainer keeps arrays
  // in the sorted order here rather than in fresh pages, which cost a fault each.
  std::unique_ptr<unsigned long long[]> spare;
  size_t spareSlots = 0;

  // Room for count elements of T at slot offset, or nullptr when the spare room is too small.
  template <typename T>
  T* room(size_t offset, size_t count) {
    static_assert(
        sizeof(T) <= sizeof(unsigned long long) && sizeof(unsigned long long) % sizeof(T) == 0,
        "elements tile the slots");
    const size_t perSlot = sizeof(unsigned long long) / sizeof(T);
    if (!spare || spareSlots * perSlot < offset + count) return nullptr;
    return reinterpret_cast<T*>(spare.get()) + offset;
  }
};

// Sorts the count values first[0], first[stride], first[2 * stride], ...; position p is the
// value first[p * stride]. Long columns are sorted in parts on the threads parallel lends, if
// any, with the same result.
SortedValues sortFinite(const float* first, size_t count, size_t stride,
                        const Parallel* parallel = nullptr);

}  // namespace missing_values

// One weight per entry of order, read from sampleWeights at that index; all 1 when sampleWeights
// is empty. In parts on the threads parallel lends, if any.
arma::Row<float> orderSampleWeights(const arma::Col<unsigned long long>& order,
                                    const arma::Row<float>& sampleWeights,
                                    const Parallel* parallel = nullptr);
// The same into weights, which holds one element per entry of order.
void orderSampleWeights(const arma::Col<unsigned long long>& order,
                        const arma::Row<float>& sampleWeights, arma::Row<float>& weights,
                        const Parallel* parallel = nullptr);

// out[k] = source[order[k]] for every entry of order, in parts on the threads parallel lends.
template <typename Out, typename Source>
void gatherInOrder(const arma::Col<unsigned long long>& order, const Source* source, Out* out,
                   const Parallel* parallel) {
  const size_t n = order.n_elem;
  const size_t parts = partsFor(parallel, n);
  const unsigned long long* const at = order.memptr();
  runParts(parallel, parts, [&](size_t part) {
    const auto [begin, end] = partRange(n, parts, part);
    for (size_t k = begin; k < end; ++k)
      out[k] = static_cast<Out>(source[at[k]]);
  });
}

// An array of count elements in room when there is room, else in fresh memory of its own.
template <typename Array>
Array arrayIn(typename Array::elem_type* room, size_t count) {
  if (room == nullptr) return Array(count, arma::fill::none);
  return Array(room, count, false, false);
}
