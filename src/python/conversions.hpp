#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <armadillo>
#include <cstddef>
#include <cstring>
#include <vector>

// NumPy <-> Armadillo copies. Inputs arrive already converted to their dtype by
// pybind11 and with their dimension count checked by the caller; every result
// owns its memory, so callers may change or free their arrays right after a call.

// (N, F) samples-by-features array -> F x N matrix, one column per sample.
arma::Mat<float> toFeatureMatrix(const pybind11::array_t<float>& X);

arma::Col<unsigned long long> toIndexColumn(const pybind11::array_t<unsigned long>& features);

// Copies the n entries of a 1-D array of any stride, converting each to Target.
template <typename Source, typename Target>
void copyEntries(const pybind11::array_t<Source>& values, Target* target) {
  const auto* source = reinterpret_cast<const char*>(values.data());
  const pybind11::ssize_t stride = values.strides(0);
  const pybind11::ssize_t n = values.shape(0);
  for (pybind11::ssize_t i = 0; i < n; ++i) {
    Source value;
    // memcpy rather than a dereference: a converted array need not be aligned.
    std::memcpy(&value, source + i * stride, sizeof(Source));
    target[i] = value;
  }
}

template <typename T>
arma::Row<T> toRow(const pybind11::array_t<T>& values) {
  arma::Row<T> row(static_cast<size_t>(values.shape(0)), arma::fill::none);
  copyEntries(values, row.memptr());
  return row;
}

pybind11::array_t<unsigned long> toUint64Array(const arma::Row<size_t>& values);
pybind11::array_t<unsigned long> toUint64Array(const std::vector<size_t>& values);
pybind11::array_t<float> toFloat32Array(const std::vector<float>& values);
pybind11::list toArrayList(const std::vector<std::vector<size_t>>& values);
pybind11::list toFloatList(const std::vector<double>& values);
