#include "python/train_arguments.hpp"

namespace py = pybind11;

namespace {

// Converts like an array_t<float> parameter (forced cast), but lets NumPy's own
// error through instead of pybind11's overload-resolution TypeError.
py::array_t<float> asFloat32Array(const py::object& object) {
  auto& api = py::detail::npy_api::get();
  PyObject* array = api.PyArray_FromAny_(
      object.ptr(), py::dtype::of<float>().release().ptr(), 0, 0,
      py::detail::npy_api::NPY_ARRAY_ENSUREARRAY_ | py::array::forcecast, nullptr);
  if (array == nullptr) {
    throw py::error_already_set();
  }
  return py::reinterpret_steal<py::array_t<float>>(array);
}

}  // namespace

void requireFeatureMatrixShape(const py::array_t<float>& X) {
  if (X.ndim() != 2) {
    throw std::invalid_argument("X must be a 2D numpy array with shape (N_samples, N_features)");
  }
}

arma::Row<float> makeSampleWeights(const py::object& sample_weight, size_t n) {
  if (sample_weight.is_none()) {
    return arma::Row<float>(n, arma::fill::ones);
  }
  const py::array_t<float> weights = asFloat32Array(sample_weight);
  if (weights.ndim() != 1) {
    throw std::invalid_argument("sample_weights must be a 1D numpy array");
  }
  arma::Row<float> row = toRow(weights);
  if (row.n_elem != n) {
    throw std::invalid_argument("sample_weights length must match X.shape[0]");
  }
  return row;
}
