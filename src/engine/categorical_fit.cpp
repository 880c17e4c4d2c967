#include "engine/categorical_fit.hpp"

#include <stdexcept>

namespace engine {

ColumnModel fitCategorical(const ColumnView&, const FitTask&, size_t) {
  throw std::invalid_argument("categorical columns are not supported yet");
}

}  // namespace engine
