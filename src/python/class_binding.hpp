/*
 * Templates that expose a holder type to Python as a class with a fixed set of members. The two
 * family helpers supply only what differs, the default criterion and the Train argument list, and
 * pass both to bindDiscretizerClass, which does the registration. A holder must offer every member
 * named there and be constructible from a std::string.
 */
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>

// Registers one discretizer class: constructor, Train, the accessors and the
// numLeaves property, in the order Python's help() lists them. No docstrings:
// pybind11 renders the signatures, and no dynamic attributes are allowed.
template <typename Holder, typename... TrainParameters>
void bindDiscretizerClass(pybind11::module_& m, const char* name, const char* defaultCriterion,
                          const TrainParameters&... trainParameters) {
  namespace py = pybind11;
  // trainParameters must name Train's parameters one for one and in order, without self; pybind11
  // rejects a wrong count at compile time, but not a wrong order.
  py::class_<Holder>(m, name)
      .def(py::init<const std::string&>(), py::arg("criterion") = defaultCriterion)
      .def("Train", &Holder::Train, trainParameters...)
      .def("getLeafNodeWeights", &Holder::getLeafNodeWeights)
      .def("transform", &Holder::transform, py::arg("X"))
      .def("getInSampleDiscretizations", &Holder::getInSampleDiscretizations)
      .def("getBinPredictions", &Holder::getBinPredictions)
      .def_property("numLeaves", &Holder::getNumLeaves, &Holder::setNumLeaves);
}

template <typename Holder>
void bindClassificationClass(pybind11::module_& m, const char* name) {
  namespace py = pybind11;
  bindDiscretizerClass<Holder>(m, name, "gini", py::arg("X"), py::arg("features"), py::arg("y"),
                               py::arg("numClasses"), py::arg("minLeafSize") = size_t{1},
                               py::arg("minGainSplit") = 1e-07, py::arg("maxDepth") = size_t{0},
                               py::arg("maxLeafNodes") = size_t{0},
                               py::arg("sample_weight") = py::none());
}

template <typename Holder>
void bindRegressionClass(pybind11::module_& m, const char* name) {
  namespace py = pybind11;
  // Without numClasses, minLeafSize is the fourth positional argument here but the fifth in the
  // classification classes.
  bindDiscretizerClass<Holder>(m, name, "squared_error", py::arg("X"), py::arg("features"),
                               py::arg("y"), py::arg("minLeafSize") = size_t{1},
                               py::arg("minGainSplit") = 1e-07, py::arg("maxDepth") = size_t{0},
                               py::arg("maxLeafNodes") = size_t{0},
                               py::arg("sample_weight") = py::none());
}
