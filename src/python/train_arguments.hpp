#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <armadillo>
#include <cstddef>
#include <stdexcept>

#include "python/conversions.hpp"

// The arrays one Train call hands to a discretizer, owned by that call.
template <typename Label>
struct TrainArguments {
  arma::Mat<float> X;
  arma::Col<unsigned long long> features;
  arma::Row<Label> y;
  arma::Row<float> sampleWeights;
};

// None -> n ones; anything NumPy converts to a 1-D float32 array of n entries -> a copy of it.
arma::Row<float> makeSampleWeights(const pybind11::object& sample_weight, size_t n);

void requireFeatureMatrixShape(const pybind11::array_t<float>& X);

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
  arguments.X = toFeatureMatrix(X);
  if (features.ndim() != 1) {
    throw std::invalid_argument("features must be a 1D numpy array");
  }
  arguments.features = toIndexColumn(features);
  if (y.ndim() != 1) {
    throw std::invalid_argument("y must be a 1D numpy array");
  }
  arguments.y = toRow(y);
  if (arguments.y.n_elem != arguments.X.n_cols) {
    throw std::invalid_argument("y length must match X.shape[0]");
  }
  arguments.sampleWeights = makeSampleWeights(sample_weight, arguments.X.n_cols);
  return arguments;
}
