#include "python/discretizer_outputs.hpp"

#include "python/conversions.hpp"
#include "python/train_arguments.hpp"

namespace py = pybind11;

py::array_t<unsigned long> transformToBins(const InnerDiscretizerBase<double>& discretizer,
                                           const py::array_t<float>& X) {
  requireFeatureMatrixShape(X);
  const arma::Mat<float> featureMatrix = toFeatureMatrix(X);
  arma::Row<size_t> bins;
  discretizer.transform(featureMatrix, bins);
  return toUint64Array(bins);
}

py::list inSampleDiscretizations(const InnerDiscretizerBase<double>& discretizer) {
  return toArrayList(discretizer.getInSampleDiscretizations());
}

py::list leafNodeWeights(const InnerDiscretizerBase<double>& discretizer) {
  return toFloatList(discretizer.getLeafNodeWeights());
}
