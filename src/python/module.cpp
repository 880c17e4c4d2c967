/*
 * Defines the Discretizers extension module, registering univariate classes before categorical
 * ones.
 */
#include <pybind11/pybind11.h>

#include "python/bindings.hpp"

PYBIND11_MODULE(Discretizers, m) {
  bindUnivariate(m);
  bindCategorical(m);
}
