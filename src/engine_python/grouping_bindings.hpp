#pragma once

#include <pybind11/pybind11.h>

// Adds fit_grouped to the module: fit under scorecard constraints.
void defineGroupedFit(pybind11::module_& module);
