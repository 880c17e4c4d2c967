#pragma once

#include <pybind11/pybind11.h>

// The histogram fit and its mergeable parts (summaries, prebin statistics) on the module.
void registerHist(pybind11::module_& m);
