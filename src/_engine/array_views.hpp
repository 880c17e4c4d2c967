#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/column_view.hpp"

// Zero-copy views of the caller's arrays. Each view borrows the array's memory: the handles
// that keep the arrays alive stay with the caller for the whole engine call.

// The columns argument of fit and transform, one view per item: a 1-D float32 or float64
// array, or a tuple (codes, n_categories) with 1-D signed integer codes. `arrays` receives the
// arrays viewed.
std::vector<engine::ColumnView> columnViews(const pybind11::handle& columns,
                                            std::vector<pybind11::array>& arrays);

// "name[index]", the way errors name an item of a list argument.
std::string itemName(const char* name, size_t index);

// The array's dtype as NumPy prints it.
std::string dtypeName(const pybind11::array& array);

// A 1-D NumPy array or ValueError naming the argument.
pybind11::array oneDimensional(const pybind11::handle& object, const std::string& name);

// A new 1-D NumPy array of Target holding `values`, converted entry by entry.
template <typename Target, typename Source>
pybind11::array_t<Target> arrayOf(const std::vector<Source>& values) {
  pybind11::array_t<Target> array(static_cast<pybind11::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), array.mutable_data());
  return array;
}
