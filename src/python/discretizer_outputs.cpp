#include "python/discretizer_outputs.hpp"

#include "python/conversions.hpp"
#include "python/train_arguments.hpp"

namespace py = pybind11;

py::array_t<unsigned long> transformToBins(const InnerDiscretizerBase<double>& discretizer,
                                           const py::array_t<float>& X) {
  requireFeatureMatrixShape(X);
  const size_t numSamples = static_cast<size_t>(X.shape(0));
  const size_t numFeatures = static_cast<size_t>(X.shape(1));
  if (numSamples == 0 || numFeatures == 0 || !(X.flags() & py::array::c_style)) {
    const arma::Mat<float> featureMatrix = toFeatureMatrix(X);
    arma::Row<size_t> bins;
    discretizer.transform(featureMatrix, bins);
    return toUint64Array(bins);
  }
  // A C-ordered (N, F) array already is the column-major F x N matrix, and the bins can be
  // written straight into the result: both are borrowed by fixed-size views, not copied.
  const arma::Mat<float> featureMatrix(const_cast<float*>(X.data()), numFeatures, numSamples,
                                       false, true);
  py::array_t<unsigned long> result(static_cast<py::ssize_t>(numSamples));
  arma::Row<size_t> bins(reinterpret_cast<size_t*>(result.mutable_data()), numSamples, false,
                         true);
  discretizer.transform(featureMatrix, bins);
  return result;
}

py::list inSampleDiscretizations(const InnerDiscretizerBase<double>& discretizer) {
  return toArrayList(discretizer.getInSampleDiscretizations());
}

py::list leafNodeWeights(const InnerDiscretizerBase<double>& discretizer) {
  return toFloatList(discretizer.getLeafNodeWeights());
}
