/*
 * Copies data between NumPy arrays and Armadillo or standard containers, as one block where the
 * layouts agree and entry by entry otherwise. Inputs are sized from the array's shape and then
 * filled; results pass through toNumpyArray, which takes its dtype from the pointer it is given.
 */
#include "python/conversions.hpp"

#include <type_traits>

namespace py = pybind11;

// The uint64 wrappers return toNumpyArray's result for size_t pointers as array_t<unsigned long>,
// so both must be one type.
static_assert(std::is_same<size_t, unsigned long>::value,
              "numpy.uint64 results are built from size_t values");

namespace {

// Strides count bytes, not entries: a Fortran-ordered 3 x 2 float array has strides 4 and 12, so
// sample 1, feature 1 is read at byte 16. Samples form the outer loop because target runs through
// out column by column.
void copyStridedSamples(const py::array_t<float>& X, arma::Mat<float>& out) {
  const size_t numSamples = out.n_cols;
  const size_t numFeatures = out.n_rows;
  const auto* base = reinterpret_cast<const char*>(X.data());
  const py::ssize_t sampleStride = X.strides(0);
  const py::ssize_t featureStride = X.strides(1);
  float* target = out.memptr();
  for (size_t s = 0; s < numSamples; ++s) {
    const char* sample = base + static_cast<py::ssize_t>(s) * sampleStride;
    for (size_t f = 0; f < numFeatures; ++f) {
      std::memcpy(target++, sample + static_cast<py::ssize_t>(f) * featureStride, sizeof(float));
    }
  }
}

template <typename T>
py::array_t<T> toNumpyArray(const T* values, size_t n) {
  py::array_t<T> result(static_cast<py::ssize_t>(n));
  // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
  if (n > 0) {
    std::memcpy(result.mutable_data(), values, n * sizeof(T));
  }
  return result;
}

}  // namespace

arma::Mat<float> toFeatureMatrix(const py::array_t<float>& X) {
  const size_t numSamples = static_cast<size_t>(X.shape(0));
  const size_t numFeatures = static_cast<size_t>(X.shape(1));
  arma::Mat<float> matrix(numFeatures, numSamples, arma::fill::none);
  // The empty matrix keeps its shape: a (0, 5) array gives 5 x 0.
  if (matrix.n_elem == 0) {
    return matrix;
  }
  // A C-ordered (N, F) array already is the column-major layout of an F x N matrix.
  if (X.flags() & py::array::c_style) {
    std::memcpy(matrix.memptr(), X.data(), matrix.n_elem * sizeof(float));
  } else {
    copyStridedSamples(X, matrix);
  }
  return matrix;
}

arma::Col<unsigned long long> toIndexColumn(const py::array_t<unsigned long>& features) {
  arma::Col<unsigned long long> column(static_cast<size_t>(features.shape(0)), arma::fill::none);
  copyEntries(features, column.memptr());
  return column;
}

py::array_t<unsigned long> toUint64Array(const arma::Row<size_t>& values) {
  return toNumpyArray(values.memptr(), values.n_elem);
}

py::array_t<unsigned long> toUint64Array(const std::vector<size_t>& values) {
  return toNumpyArray(values.data(), values.size());
}

py::array_t<float> toFloat32Array(const std::vector<float>& values) {
  return toNumpyArray(values.data(), values.size());
}

// Inner vectors may differ in length, so each becomes its own array in a list.
py::list toArrayList(const std::vector<std::vector<size_t>>& values) {
  py::list list;
  for (const std::vector<size_t>& inner : values) {
    list.append(toUint64Array(inner));
  }
  return list;
}

py::list toFloatList(const std::vector<double>& values) {
  py::list list;
  for (const double value : values) {
    list.append(py::float_(value));
  }
  return list;
}
