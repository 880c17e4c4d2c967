/*
 * Wraps the two categorical discretizers, classification and regression, as Python classes. The
 * constructor turns a criterion name into the numeric code its discretizer takes. Train converts
 * the NumPy arguments and hands them on, and the other methods convert the discretizer's results
 * back to Python objects. Each wrapper holds one discretizer as its only state, so results reflect
 * whatever that object currently contains.
 */
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "categorical/categorical_classification_discretizer.hpp"
#include "categorical/categorical_regression_discretizer.hpp"
#include "python/bindings.hpp"
#include "python/class_binding.hpp"
#include "python/conversions.hpp"
#include "python/criterion_name.hpp"
#include "python/discretizer_outputs.hpp"
#include "python/train_arguments.hpp"

namespace py = pybind11;

namespace {

// Refuses both unknown names and known criteria that belong to regression. The message quotes the
// normalized name, not the text as typed.
int32_t classificationCriterionCode(const std::string& criterion) {
  const std::string normalized = normalizeCriterion(criterion);
  const std::optional<CriterionKind> kind = criterionNamed(normalized);
  // The empty optional must be tested first, since *kind is only valid when a criterion was found.
  if (!kind || !classifies(*kind)) {
    throw std::invalid_argument(unknownClassificationCriterion(normalized));
  }
  return categoricalCode(*kind);
}

// The mirror image of classificationCriterionCode: here a criterion that classifies is the one
// refused.
int32_t regressionCriterionCode(const std::string& criterion) {
  const std::string normalized = normalizeCriterion(criterion);
  const std::optional<CriterionKind> kind = criterionNamed(normalized);
  if (!kind || classifies(*kind)) throw std::invalid_argument(unknownRegressionCriterion(normalized));
  return categoricalCode(*kind);
}

// The template that binds this class also binds the univariate classification wrapper, so keep the
// method names and signatures of the two in step.
class CategoricalClassificationDiscretizerPy {
 public:
  // The code is computed in the initializer list, so a bad criterion throws before any discretizer
  // is built.
  explicit CategoricalClassificationDiscretizerPy(const std::string& criterion)
      : discretizer(classificationCriterionCode(criterion)) {}

  void Train(const py::array_t<float>& X, const py::array_t<unsigned long>& features,
             const py::array_t<unsigned long>& y, size_t numClasses, size_t minLeafSize,
             double minGainSplit, size_t maxDepth, size_t maxLeafNodes,
             const py::object& sample_weight) {
    // The element type of y selects the TrainArguments type: integer class labels here, float
    // targets in the regression wrapper.
    TrainArguments<unsigned long> a = makeTrainArguments(X, features, y, sample_weight);
    discretizer.Train(a.X, a.features, a.y, numClasses, minLeafSize, minGainSplit, maxDepth,
                      maxLeafNodes, a.sampleWeights);
  }

  py::list getLeafNodeWeights() const { return leafNodeWeights(discretizer); }

  py::array_t<unsigned long> transform(const py::array_t<float>& X) const {
    return transformToBins(discretizer, X);
  }

  py::list getInSampleDiscretizations() const { return inSampleDiscretizations(discretizer); }

  py::array_t<unsigned long> getBinPredictions() const {
    // Predictions are class labels, so they go out as integers; the regression wrapper returns
    // float32 instead.
    return toUint64Array(discretizer.getBinPredictions());
  }

  size_t getNumLeaves() const { return discretizer.getNumLeaves(); }
  void setNumLeaves(size_t value) { discretizer.setNumLeaves(value); }

 private:
  CategoricalClassificationDiscretizer discretizer;
};

// Differs from the classification wrapper in taking float targets, having no numClasses argument
// and returning float predictions. Changes to the shared forwarding methods usually belong in
// both.
class CategoricalRegressionDiscretizerPy {
 public:
  explicit CategoricalRegressionDiscretizerPy(const std::string& criterion)
      : discretizer(regressionCriterionCode(criterion)) {}

  void Train(const py::array_t<float>& X, const py::array_t<unsigned long>& features,
             const py::array_t<float>& y, size_t minLeafSize, double minGainSplit, size_t maxDepth,
             size_t maxLeafNodes, const py::object& sample_weight) {
    // sample_weight stays a generic Python object up to this call, which leaves its interpretation
    // to makeTrainArguments.
    TrainArguments<float> a = makeTrainArguments(X, features, y, sample_weight);
    discretizer.Train(a.X, a.features, a.y, minLeafSize, minGainSplit, maxDepth, maxLeafNodes,
                      a.sampleWeights);
  }

  py::list getLeafNodeWeights() const { return leafNodeWeights(discretizer); }

  py::array_t<unsigned long> transform(const py::array_t<float>& X) const {
    return transformToBins(discretizer, X);
  }

  py::list getInSampleDiscretizations() const { return inSampleDiscretizations(discretizer); }

  py::array_t<float> getBinPredictions() const {
    return toFloat32Array(discretizer.getBinPredictions());
  }

  size_t getNumLeaves() const { return discretizer.getNumLeaves(); }
  void setNumLeaves(size_t value) { discretizer.setNumLeaves(value); }

 private:
  CategoricalRegressionDiscretizer discretizer;
};

}  // namespace

void bindCategorical(py::module_& m) {
  // The string is the class name Python sees; renaming it breaks importing code even though the
  // C++ still compiles.
  bindClassificationClass<CategoricalClassificationDiscretizerPy>(
      m, "CategoricalClassificationDiscretizer");
  bindRegressionClass<CategoricalRegressionDiscretizerPy>(m, "CategoricalRegressionDiscretizer");
}
