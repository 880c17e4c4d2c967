/*
 * Wraps the univariate discretizers as Python classes. The splitter is a template parameter of the
 * discretizer, so each criterion is a different C++ type, and a wrapper keeps the active one in a
 * std::variant. The constructor picks the alternative once, from the criterion name, and the other
 * methods reach it through std::visit. Methods available on the common base go through
 * activeDiscretizer, while training and predictions visit the variant directly.
 */
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>
#include <variant>

#include "core/classification_discretizer.hpp"
#include "core/regression_discretizer.hpp"
#include "python/bindings.hpp"
#include "python/class_binding.hpp"
#include "python/conversions.hpp"
#include "python/criterion_name.hpp"
#include "python/discretizer_outputs.hpp"
#include "python/train_arguments.hpp"
#include "splitters/absolute_error_splitter.hpp"
#include "splitters/entropy_splitter.hpp"
#include "splitters/gini_splitter.hpp"
#include "splitters/squared_error_splitter.hpp"
#include "univariate/univariate_classification_discretizer.hpp"
#include "univariate/univariate_regression_discretizer.hpp"

namespace py = pybind11;

namespace {

// std::visit throws bad_variant_access on a valueless variant, which Python sees as RuntimeError.
template <typename Variant>
const InnerDiscretizerBase<double>& activeDiscretizer(const Variant& variant) {
  // The explicit return type matters: a lambda with a deduced type would return by value, not by
  // reference. The reference points into the variant, so it is valid only while that alternative
  // stays in place.
  return std::visit(
      [](const InnerDiscretizerBase<double>& d) -> const InnerDiscretizerBase<double>& {
        return d;
      },
      variant);
}

// Chosen for a non-const variant, as in setNumLeaves. Const methods get the overload above, which
// is the more specialized match for a const argument.
template <typename Variant>
InnerDiscretizerBase<double>& activeDiscretizer(Variant& variant) {
  return std::visit(
      [](InnerDiscretizerBase<double>& d) -> InnerDiscretizerBase<double>& { return d; }, variant);
}

class UnivariateClassificationDiscretizerPy {
 public:
  // The variant starts with its first alternative, Gini, already constructed, so a rejected
  // criterion simply abandons the object by throwing.
  explicit UnivariateClassificationDiscretizerPy(const std::string& criterion) {
    const std::string normalized = normalizeCriterion(criterion);
    const std::optional<CriterionKind> kind = criterionNamed(normalized);
    if (!kind || !classifies(*kind)) {
      throw std::invalid_argument(unknownClassificationCriterion(normalized));
    }
    // Index 1 is the entropy alternative. Any other accepted criterion keeps the Gini default, so
    // a newly added classification criterion needs its own branch here.
    if (*kind == CriterionKind::Entropy) discretizer.emplace<1>();
  }

  void Train(const py::array_t<float>& X, const py::array_t<unsigned long>& features,
             const py::array_t<unsigned long>& y, size_t numClasses, size_t minLeafSize,
             double minGainSplit, size_t maxDepth, size_t maxLeafNodes,
             const py::object& sample_weight) {
    TrainArguments<unsigned long> a = makeTrainArguments(X, features, y, sample_weight);
    // The visitor takes the ClassificationDiscretizer base, so one lambda serves both splitters.
    // Conversion happens before the visit and does not depend on the splitter.
    std::visit(
        [&](ClassificationDiscretizer& d) {
          d.Train(a.X, a.features, a.y, numClasses, minLeafSize, minGainSplit, maxDepth,
                  maxLeafNodes, a.sampleWeights);
        },
        discretizer);
  }

  py::list getLeafNodeWeights() const { return leafNodeWeights(activeDiscretizer(discretizer)); }

  py::array_t<unsigned long> transform(const py::array_t<float>& X) const {
    return transformToBins(activeDiscretizer(discretizer), X);
  }

  py::list getInSampleDiscretizations() const {
    return inSampleDiscretizations(activeDiscretizer(discretizer));
  }

  py::array_t<unsigned long> getBinPredictions() const {
    // The generic lambda is compiled once per alternative and calls getBinPredictions on the
    // concrete type. std::visit requires both instantiations to return the same type, which
    // toUint64Array provides.
    return std::visit([](const auto& d) { return toUint64Array(d.getBinPredictions()); },
                      discretizer);
  }

  size_t getNumLeaves() const { return activeDiscretizer(discretizer).getNumLeaves(); }
  void setNumLeaves(size_t value) { activeDiscretizer(discretizer).setNumLeaves(value); }

 private:
  // The order is part of the contract: the constructor selects by position, with index 0 as the
  // default. Swapping the two would silently exchange the criteria.
  std::variant<UnivariateClassificationDiscretizer<GiniSplitter>,
               UnivariateClassificationDiscretizer<EntropySplitter>>
      discretizer;
};

// Follows the classification wrapper, with float targets, no class count and float32 predictions.
class UnivariateRegressionDiscretizerPy {
 public:
  explicit UnivariateRegressionDiscretizerPy(const std::string& criterion) {
    const std::string normalized = normalizeCriterion(criterion);
    const std::optional<CriterionKind> kind = criterionNamed(normalized);
    // A classification criterion such as entropy is known to criterionNamed but still refused
    // here.
    if (!kind || classifies(*kind)) {
      throw std::invalid_argument(unknownRegressionCriterion(normalized));
    }
    // Index 1 is the absolute-error alternative; the other accepted criteria stay on the
    // squared-error default at index 0.
    if (*kind == CriterionKind::AbsoluteError) discretizer.emplace<1>();
  }

  void Train(const py::array_t<float>& X, const py::array_t<unsigned long>& features,
             const py::array_t<float>& y, size_t minLeafSize, double minGainSplit, size_t maxDepth,
             size_t maxLeafNodes, const py::object& sample_weight) {
    TrainArguments<float> a = makeTrainArguments(X, features, y, sample_weight);
    // Train modifies the discretizer in place, so the visitor takes a non-const reference and this
    // method cannot be const.
    std::visit(
        [&](RegressionDiscretizer& d) {
          d.Train(a.X, a.features, a.y, minLeafSize, minGainSplit, maxDepth, maxLeafNodes,
                  a.sampleWeights);
        },
        discretizer);
  }

  py::list getLeafNodeWeights() const { return leafNodeWeights(activeDiscretizer(discretizer)); }

  py::array_t<unsigned long> transform(const py::array_t<float>& X) const {
    return transformToBins(activeDiscretizer(discretizer), X);
  }

  py::list getInSampleDiscretizations() const {
    return inSampleDiscretizations(activeDiscretizer(discretizer));
  }

  py::array_t<float> getBinPredictions() const {
    return std::visit([](const auto& d) { return toFloat32Array(d.getBinPredictions()); },
                      discretizer);
  }

  size_t getNumLeaves() const { return activeDiscretizer(discretizer).getNumLeaves(); }
  void setNumLeaves(size_t value) { activeDiscretizer(discretizer).setNumLeaves(value); }

 private:
  // As in the classification wrapper, the constructor relies on this order, so a new splitter
  // should be appended at the end.
  std::variant<UnivariateRegressionDiscretizer<SquaredErrorSplitter>,
               UnivariateRegressionDiscretizer<AbsoluteErrorSplitter>>
      discretizer;
};

}  // namespace

// Binds through the same two templates as the categorical classes, which gives both families a
// matching Python interface.
void bindUnivariate(py::module_& m) {
  bindClassificationClass<UnivariateClassificationDiscretizerPy>(
      m, "UnivariateClassificationDiscretizer");
  bindRegressionClass<UnivariateRegressionDiscretizerPy>(m, "UnivariateRegressionDiscretizer");
}
