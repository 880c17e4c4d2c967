#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <vector>

#include "engine/column_view.hpp"
#include "engine/thread_pool.hpp"

// An item's failure as the caller sees it: the same kind of error, naming the item
// ("columns[3]: ..."); a memory error is a MemoryError naming the item.
[[noreturn]] void raiseForItem(const char* name, const engine::ItemError& error);

// Runs f with the GIL released; the failure of an item is raised naming it.
template <typename F>
void withoutGil(const char* name, F f) {
  try {
    const pybind11::gil_scoped_release release;
    f();
  } catch (const engine::ItemError& error) {
    raiseForItem(name, error);
  }
}
