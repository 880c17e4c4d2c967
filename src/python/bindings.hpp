#pragma once

#include <pybind11/pybind11.h>

// Each registers its classes on the module, in the order Python lists them.
void bindUnivariate(pybind11::module_& m);
void bindCategorical(pybind11::module_& m);
