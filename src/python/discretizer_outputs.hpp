#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "core/inner_discretizer_base.hpp"

// Members shared by every Python class: each answers through the common base,
// so one body serves all discretizers, and each result is a fresh copy.

pybind11::array_t<unsigned long> transformToBins(const InnerDiscretizerBase<double>& discretizer,
                                                 const pybind11::array_t<float>& X);
pybind11::list inSampleDiscretizations(const InnerDiscretizerBase<double>& discretizer);
pybind11::list leafNodeWeights(const InnerDiscretizerBase<double>& discretizer);
