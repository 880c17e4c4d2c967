/*
 * Hands out the trained bins only once fitStatus is 1, and throws std::runtime_error before that.
 */
#include "core/inner_discretizer_base.hpp"

#include <stdexcept>

template <typename D>
void InnerDiscretizerBase<D>::ensureTrained() const {
  if (fitStatus != 1) {
    throw std::runtime_error("Cannot use discretizer outputs without first training it");
  }
}

template <typename D>
const std::vector<std::vector<size_t>>& InnerDiscretizerBase<D>::getInSampleDiscretizations()
    const {
  ensureTrained();
  return binSampleIndices;
}

template <typename D>
const std::vector<D>& InnerDiscretizerBase<D>::getLeafNodeWeights() const {
  ensureTrained();
  return binWeights;
}

// The member definitions are visible only here, so another D needs its own instantiation to link.
template class InnerDiscretizerBase<double>;
