#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <armadillo>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "python/conversions.hpp"

// The arrays one Train call hands to a discretizer. X, y and the weights are read-only views of
// the NumPy arrays where the layout allows (the call holds the interpreter lock throughout, so
// nothing changes them meanwhile), copies otherwise: training then holds no second copy of
// its inputs.
template <typename Label>
struct TrainArguments {
  arma::Mat<float> X;
  arma::Col<unsigned long long> features;
  arma::Row<Label> y;
  arma::Row<float> sampleWeights;
  pybind11::object weightsArray;  // what sampleWeights may view, kept alive for the call
};

// None -> an empty row, which the trainers read as a weight of 1 per sample; anything NumPy
// converts to a 1-D float32 array of n entries -> a view of the converted array, which `owner`
// keeps alive, or a copy of it when it is not contiguous.
arma::Row<float> makeSampleWeights(const pybind11::object& sample_weight, size_t n,
                                   pybind11::object& owner);

// Whether entries of type T can be read in place: NumPy may hand over misaligned buffers.
template <typename T>
bool isAlignedFor(const void* data) {
  return reinterpret_cast<std::uintptr_t>(data) % alignof(T) == 0;
}

// A read-only view of a contiguous, aligned 1-D array, a copy of any other.
template <typename T>
arma::Row<T> viewOrCopy(const pybind11::array_t<T>& values) {
  const size_t n = static_cast<size_t>(values.shape(0));
  if (n == 0 || values.strides(0) != static_cast<pybind11::ssize_t>(sizeof(T)) ||
      !isAlignedFor<T>(values.data())) {
    return toRow(values);
  }
  return arma::Row<T>(const_cast<T*>(values.data()), n, false, true);
}

void requireFeatureMatrixShape(const pybind11::array_t<float>& X);

// A read-only view of an aligned, C-ordered (N, F) array as the F x N matrix it already is, a
// copy of any other layout.
arma::Mat<float> featureMatrixView(const pybind11::array_t<float>& X);

// Checks shapes and lengths and copies every input. The checks run in a fixed
// order so that, with several bad arguments, the earliest one is reported; none
// of them touches the discretizer.
template <typename Label>
TrainArguments<Label> makeTrainArguments(const pybind11::array_t<float>& X,
                                         const pybind11::array_t<unsigned long>& features,
                                         const pybind11::array_t<Label>& y,
                                         const pybind11::object& sample_weight) {
  TrainArguments<Label> arguments;
  requireFeatureMatrixShape(X);
  arguments.X = featureMatrixView(X);
  if (features.ndim() != 1) {
    throw std::invalid_argument("features must be a 1D numpy array");
  }
  arguments.features = toIndexColumn(features);
  if (y.ndim() != 1) {
    throw std::invalid_argument("y must be a 1D numpy array");
  }
  arguments.y = viewOrCopy(y);
  if (arguments.y.n_elem != arguments.X.n_cols) {
    throw std::invalid_argument("y length must match X.shape[0]");
  }
  arguments.sampleWeights =
      makeSampleWeights(sample_weight, arguments.X.n_cols, arguments.weightsArray);
  return arguments;
}
