# Every target installs what is missing on a fresh machine, then acts.
# Second runs skip what is already there.

SHELL := /bin/bash
VENV := .venv
PY := $(VENV)/bin/python
PIP := $(PY) -m pip
# One CMake tree holds the core, both extensions and the C++ tests, so that every file compiles
# once: pip builds the extensions in it (and installs them), test-cpp builds the rest of it.
CPP_BUILD := build/cpp
JOBS ?= 2
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)

# A fresh clone spends minutes in some steps: each says what it does before it starts.
step = @printf '\n==> %s\n' "$(1)"
# Python compiles a module's bytecode when it is first imported; compiling every file of every
# package at install time costs about 50 CPU seconds for the test set, mostly on modules that no
# run imports.
PIP_INSTALL := $(PIP) install --no-compile

CORE_SOURCES := $(shell find src -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.pyi' \) 2>/dev/null)
CPP_TEST_SOURCES := $(shell find tests/cpp -type f -name '*.cpp' 2>/dev/null)
PACKAGE_SOURCES := $(shell find python -type f \( -name '*.py' -o -name '*.pyi' -o -name 'py.typed' \) 2>/dev/null)

.PHONY: all lint test test-cpp test-python java fuzz demo demo-dask demo-spark bench bench-readme bench-scorecard sanitize format system-deps module clean

all: test

# --- machine ---------------------------------------------------------------

system-deps:
	@missing=""; \
	[ -f /usr/include/armadillo ] || missing="$$missing libarmadillo-dev"; \
	[ -f /usr/include/gtest/gtest.h ] || missing="$$missing libgtest-dev"; \
	command -v cmake >/dev/null || missing="$$missing cmake"; \
	command -v g++ >/dev/null || missing="$$missing g++"; \
	if [ -n "$$missing" ]; then \
	  echo "installing Debian packages:$$missing"; \
	  apt-get update && apt-get install -y $$missing; \
	fi

$(PY):
	$(call step,creating $(VENV) with Python 3.12)
	$$(tools/find-python312) -m venv $(VENV)

$(VENV)/.build-deps: requirements-build.txt | $(PY)
	$(call step,installing the build tools into $(VENV))
	$(PIP_INSTALL) -r requirements-build.txt
	touch $@

$(VENV)/.demo-deps: requirements-demo.txt | $(PY)
	$(call step,installing the package's dependencies and the demo's into $(VENV))
	$(PIP_INSTALL) -r requirements-demo.txt
	touch $@

$(VENV)/.dev-deps: requirements-dev.txt requirements-build.txt requirements-demo.txt | $(PY)
	$(call step,installing the test and lint tools into $(VENV))
	$(PIP_INSTALL) -r requirements-dev.txt
	touch $@

# --- C++ ---------------------------------------------------------------------

# The tree is configured by the module build below, with the tests in it.
test-cpp: system-deps $(VENV)/.module
	$(call step,compiling the C++ tests)
	cmake --build $(CPP_BUILD) -j$(JOBS)
	ctest --test-dir $(CPP_BUILD) --output-on-failure -j$(JOBS)

# --- Python module -------------------------------------------------------------

# pip builds in $(CPP_BUILD) with the tests configured but only the two extensions built, so a
# demo compiles no test and a later make test compiles only the tests. pip -v shows the compile.
MODULE_BUILD_OPTIONS := -C build-dir=$(CPP_BUILD) -C cmake.define.DISCRETIZERS_BUILD_TESTS=ON \
  -C build.targets="Discretizers;_engine"

$(VENV)/.module: $(CORE_SOURCES) $(PACKAGE_SOURCES) CMakeLists.txt pyproject.toml $(VENV)/.build-deps | system-deps
	$(call step,compiling the C++ core and the two extensions (minutes on a fresh clone) and installing them into $(VENV))
	$(PIP) install -v --no-build-isolation --no-deps $(MODULE_BUILD_OPTIONS) .
	touch $@

module: $(VENV)/.module

# Spark's local mode, which the Spark tests start, runs on a Java runtime.
java:
	@command -v java >/dev/null || { echo "installing Debian packages: openjdk-17-jre-headless"; \
	  apt-get update && apt-get install -y openjdk-17-jre-headless; }

# pytest exits with 5 when it collects nothing; that is not a failure here.
test-python: $(VENV)/.module $(VENV)/.dev-deps java
	$(PY) -m pytest -q tests/python; rc=$$?; if [ $$rc -eq 5 ]; then rc=0; fi; exit $$rc

# The package's property fuzzer for longer than the suite's bounded run, with a new seed
# each time (printed, so a failure can be replayed with --seed S --case C).
FUZZ_SECONDS ?= 600
fuzz: $(VENV)/.module $(VENV)/.dev-deps
	cd tests/python/discretizers && ../../../$(PY) tree_fuzzer.py --seconds $(FUZZ_SECONDS)

lint: $(VENV)/.dev-deps
	$(PY) -m ruff check .

test: lint test-cpp test-python

# --- jobs ----------------------------------------------------------------------

demo: $(VENV)/.module $(VENV)/.demo-deps
	$(PY) examples/demo.py

demo-dask: $(VENV)/.module $(VENV)/.dev-deps
	$(PY) examples/dask_demo.py

demo-spark: $(VENV)/.module $(VENV)/.dev-deps java
	$(PY) examples/spark_demo.py

# Benchmark-only peers: never dependencies of the package. The Dask benchmark uses the test
# tools' Dask.
$(VENV)/.bench-deps: bench/requirements.txt $(VENV)/.dev-deps
	$(PIP) install --quiet -r bench/requirements.txt
	$(PIP) install --quiet --no-deps $$(sed -n 's/^# no-deps: //p' bench/requirements.txt)
	touch $@

# BENCH_ARGS passes options on, e.g. BENCH_ARGS=--quick or BENCH_ARGS="--only transform".
# Only a full run writes bench/results by default; the README's section follows that file.
bench: $(VENV)/.module $(VENV)/.bench-deps
	$(PY) bench/run_benchmarks.py $(BENCH_ARGS)
	$(MAKE) --no-print-directory bench-readme

bench-readme: | $(PY)
	$(PY) bench/readme_section.py

# Scorecard binning against the optimal-binning package (a peer in bench/requirements.txt);
# BENCH_ARGS as above, e.g. BENCH_ARGS=--quick.
bench-scorecard: $(VENV)/.module $(VENV)/.bench-deps
	$(PY) bench/run_benchmarks.py --only scorecard $(BENCH_ARGS)

# AddressSanitizer + UndefinedBehaviorSanitizer over the C++ tests and, with the
# extensions built the same way and the runtimes preloaded into the interpreter,
# the pytest suite; then ThreadSanitizer over the C++ engine tests, whose thread
# pool runs under it. Python itself is not instrumented, so leak detection is off
# there (the interpreter keeps objects alive at exit by design). The build tree
# comes first on PYTHONPATH, so Python imports the sanitized Discretizers and
# discretizers._engine; DISCRETIZERS_SANITIZED names that tree for the tests,
# which skip what starts child interpreters. ASLR is turned off for the
# ThreadSanitizer run: its shadow memory needs the classic address layout.
ASAN_BUILD := build/asan
TSAN_BUILD := build/tsan
SAN_RUNTIMES = $$(g++ -print-file-name=libasan.so) $$(g++ -print-file-name=libubsan.so)

sanitize: system-deps $(VENV)/.dev-deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DDISCRETIZERS_SANITIZE=ON \
	  -DDISCRETIZERS_BUILD_TESTS=ON -DDISCRETIZERS_BUILD_PYTHON=ON \
	  -DPython_EXECUTABLE=$(abspath $(PY)) -Dpybind11_DIR=$$($(PY) -m pybind11 --cmakedir)
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j$(JOBS)
	LD_PRELOAD="$(SAN_RUNTIMES)" ASAN_OPTIONS=detect_leaks=0 \
	  DISCRETIZERS_SANITIZED=$(abspath $(ASAN_BUILD)) \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  PYTHONPATH=$(ASAN_BUILD):$(ASAN_BUILD)/python \
	  $(PY) -m pytest -q -p no:cacheprovider tests/python
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DDISCRETIZERS_SANITIZE_THREAD=ON \
	  -DDISCRETIZERS_BUILD_TESTS=ON
	cmake --build $(TSAN_BUILD) -j$(JOBS) --target engine_tests
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  setarch $$(uname -m) -R ctest --test-dir $(TSAN_BUILD) --output-on-failure -j$(JOBS)

format:
	@command -v clang-format >/dev/null || (apt-get update && apt-get install -y clang-format)
	find src tests/cpp bench examples -type f \( -name '*.cpp' -o -name '*.hpp' \) -print0 \
	  | xargs -0 -r clang-format -i

clean:
	rm -rf build $(VENV)
