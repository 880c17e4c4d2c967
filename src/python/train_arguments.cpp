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

arma::Mat<float> featureMatrixView(const py::array_t<float>& X) {
  const size_t numSamples = static_cast<size_t>(X.shape(0));
  const size_t numFeatures = static_cast<size_t>(X.shape(1));
  if (numSamples == 0 || numFeatures == 0 || !(X.flags() & py::array::c_style) ||
      !isAlignedFor<float>(X.data())) {
    return toFeatureMatrix(X);
  }
  return arma::Mat<float>(const_cast<float*>(X.data()), numFeatures, numSamples, false, true);
}

arma::Row<float> makeSampleWeights(const py::object& sample_weight, size_t n, py::object& owner) {
  // Every trainer reads an empty row as a weight of 1 per sample, without n ones to write
  // and scan.
  if (sample_weight.is_none()) return arma::Row<float>();
  const py::array_t<float> weights = asFloat32Array(sample_weight);
  if (weights.ndim() != 1) {
    throw std::invalid_argument("sample_weights must be a 1D numpy array");
  }
  owner = weights;
  arma::Row<float> row = viewOrCopy(weights);
  if (row.n_elem != n) {
    throw std::invalid_argument("sample_weights length must match X.shape[0]");
  }
  return row;
}
