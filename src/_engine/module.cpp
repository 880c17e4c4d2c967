#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "core/criterion_names.hpp"
#include "engine/fit.hpp"
#include "engine/thread_pool.hpp"
#include "engine/transform.hpp"
#include "_engine/array_views.hpp"
#include "_engine/fit_arguments.hpp"
#include "_engine/hist_bindings.hpp"
#include "_engine/item_errors.hpp"
#include "_engine/model_dicts.hpp"
#include "_engine/transform_arguments.hpp"

namespace py = pybind11;

namespace {

py::list fit(const py::handle& columns, const py::handle& y, const py::handle& request,
             const py::handle& sampleWeight, long long nThreads) {
  std::vector<py::array> arrays;
  const std::vector<engine::ColumnView> views = columnViews(columns, arrays);
  const engine::FitTask task = makeFitTask(requestOf(request), y, sampleWeight);
  engine::checkFitTask(task, views);
  const long threads = checkedThreads(nThreads);
  std::vector<engine::ColumnModel> models;
  withoutGil("columns", [&] { models = engine::fit(views, task, threads); });
  py::list result;
  for (const engine::ColumnModel& model : models)
    result.append(modelDict(model, task));
  return result;
}

void transform(const py::handle& columns, const py::handle& models, const py::handle& out,
               long long nThreads) {
  std::vector<py::array> arrays;
  const std::vector<engine::ColumnView> views = columnViews(columns, arrays);
  const std::vector<engine::BinLookup> lookups = binLookups(models, views);
  const engine::OutView target = outView(out, views, lookups);
  const long threads = checkedThreads(nThreads);
  withoutGil("columns", [&] { engine::transform(views, lookups, target, threads); });
}

}  // namespace

PYBIND11_MODULE(_engine, m) {
  m.doc() = "Multi-column supervised binning on a pool of threads; models as plain values.";
  defineFitRequest(m);
  m.def("fit", &fit, py::arg("columns"), py::arg("y"), py::arg("request"), py::kw_only(),
        py::arg("sample_weight") = py::none(), py::arg("n_threads") = 1,
        "Fit every column against y as the request asks; one model dict per column, the missing "
        "bin last.");
  m.def("transform", &transform, py::arg("columns"), py::arg("models"), py::arg("out"),
        py::kw_only(), py::arg("n_threads") = 1,
        "Write the bin of every value of every column into out; models are what fit returns.");
  py::dict criteria;  // the one table of names, which the package reads
  for (const CriterionName* c = criterionNamesBegin(); c != criterionNamesEnd(); ++c) {
    criteria[c->name] = py::make_tuple(canonicalName(c->kind), classifies(c->kind));
  }
  m.attr("CRITERIA") = criteria;
  registerHist(m);
}
