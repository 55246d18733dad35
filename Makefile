# make demo: set up .venv, build, run examples/demo.py
# make test: set up .venv, build, run the C++ test programs and the pytest suite, then the suites of
#   tests/services against the test build of the module (the module plus its test services)
# make sanitize: the module and the C++ test programs built with the address and undefined-behaviour
#   sanitizers (build/asan), the C++ programs and the pytest suite run against them, halting at the
#   first finding; SAN_TESTS (pytest's arguments) and SAN_CTESTS (a ctest -R pattern) run a part only
# make sanitize-qp: the same on the tests of continuous and mixed-integer QPs
# make bench: quelvo against its peers (bench/peers, results in bench/results), against the floor
#   (NumPy arrays straight into HiGHS: bench/peers/floor.py), the nonlinear problems
#   (bench/nonlinear.py), the convex QPs (bench/qp.py), convex mixed-integer QPs against SCIP
#   (bench/miqp.py), then the C++ and Python benches
SHELL := /bin/bash
VENV := .venv
VPY := $(VENV)/bin/python
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)

# CPython 3.13, the one version the package declares (pyproject.toml).
PYTHON ?= $(shell for p in python3.13 $$(ls -d $$HOME/.pyenv/versions/3.13*/bin/python3.13 2>/dev/null) python3; do \
	  if $$p -c 'import sys; sys.exit(sys.version_info[:2] != (3, 13))' >/dev/null 2>&1; then echo $$p; break; fi; done)

.PHONY: demo test build cpptests pytest servicetests fuzz-search sanitize sanitize-qp clean sysdeps bench bench-peers bench-floor bench-nonlinear bench-qp bench-miqp bench-wheel

demo: build
	$(VPY) examples/demo.py

test: build cpptests pytest servicetests

sysdeps:
	@if [ ! -f /usr/include/tsl/robin_map.h ]; then \
	  (apt-get update -qq || true) && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq robin-map-dev; fi

# highspy is there for the test that the package and highspy's own HiGHS share a process.
$(VENV)/.deps: pyproject.toml Makefile | sysdeps
	@test -x $(VPY) || $(PYTHON) -m venv $(VENV)
	$(VPY) -m pip install -q --upgrade pip
	$(VPY) -m pip install -q "scikit-build-core>=0.10" "numpy>=2.0,<3" "nanobind==2.12.0" "highsbox==1.15.1" scipy pytest "pytest-xdist>=3.5" hypothesis cmake ninja \
	  "highspy==1.15.1"
	touch $@

# One CMake tree (build/module) builds the module for the install and, when a goal tests them, the C++
# test programs and the test build of the module beside it: libqlvo and the module's sources are compiled
# once for all three.
MODULE_BUILD := build/module
TESTBUILD := $(if $(filter test cpptests servicetests,$(MAKECMDGOALS)),ON,OFF)
MODULE_OPTS := -C build-dir=$(MODULE_BUILD) -C cmake.define.QUELVO_CPP_TESTS=$(TESTBUILD) \
  -C cmake.define.QUELVO_TEST_MODULE=$(TESTBUILD)
build: $(VENV)/.deps
	$(VPY) -m pip install -q --no-build-isolation --no-deps $(MODULE_OPTS) .

cpptests: build
	cd $(MODULE_BUILD) && $(abspath $(VENV))/bin/ctest --output-on-failure -j $(JOBS)

# In parallel, then the tests marked serial alone (they measure time, or stop solves by signals and limits:
# tests/conftest.py lists them). In the parallel run the tests of memory limits run one after another on one
# worker (their xdist group).
PYTEST_PAR := -n auto --dist loadgroup -m "not serial"
pytest: build
	$(VPY) -m pytest -q $(PYTEST_PAR)
	$(VPY) -m pytest -q -m serial

# The own search against enumeration over SEEDS seeds from FIRST (tests/search_fuzz.py): prints each
# seed whose answer differs, with its case and what differed; exit status 1 when one does
SEEDS ?= 2000
FIRST ?= 0
fuzz-search: build
	$(VPY) tests/search_fuzz.py $(SEEDS) $(FIRST)

# A debug build at -O1; Python runs with the sanitizer's runtime (and the C++ runtime, whose exceptions
# it intercepts) preloaded. Leaks are not reported: the interpreter keeps much of its memory to the end.
SAN_OPT := -g -O1
SAN_ENV := ASAN_OPTIONS=detect_leaks=0:halt_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
SAN_TESTS ?=
SAN_CTESTS ?=
SAN_PY = $(SAN_ENV) LD_PRELOAD="$$(gcc -print-file-name=libasan.so) $$(gcc -print-file-name=libstdc++.so)" \
	  PYTHONPATH=$(abspath build/asan/pkg) $(VPY)
# The pytest suite in parallel, then the tests marked serial alone. sanitize-qp leaves those out: they are
# judged by time limits and stops, which a build ten or twenty times slower does not keep.
SAN_SERIAL ?= 1
SAN_QP_TESTS := $(wildcard tests/test_solve_qp_*.py tests/test_solve_miqp*.py tests/test_nl_interior_qp.py)
sanitize-qp:
	$(MAKE) sanitize SAN_TESTS="$(SAN_QP_TESTS)" SAN_CTESTS="qp|solve|search" SAN_SERIAL=

sanitize: $(VENV)/.deps
	$(VPY) -m pip install -q --no-build-isolation --no-deps --upgrade --target build/asan/pkg -C build-dir=build/asan/module \
	  -C cmake.build-type=Debug -C cmake.define.QUELVO_SANITIZE=ON -C "cmake.define.CMAKE_CXX_FLAGS_DEBUG=$(SAN_OPT)" \
	  -C "cmake.define.CMAKE_C_FLAGS_DEBUG=$(SAN_OPT)" .
	$(VENV)/bin/cmake -S . -B build/asan/cpptests -G Ninja -DQUELVO_MODULE=OFF -DQUELVO_CPP_TESTS=ON -DQUELVO_SANITIZE=ON \
	  -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=$(SAN_OPT)" "-DCMAKE_C_FLAGS_DEBUG=$(SAN_OPT)" \
	  -DPython_EXECUTABLE=$(abspath $(VPY)) >/dev/null
	$(VENV)/bin/cmake --build build/asan/cpptests
	cd build/asan/cpptests && $(SAN_ENV) $(abspath $(VENV))/bin/ctest --output-on-failure $(if $(SAN_CTESTS),-R "$(SAN_CTESTS)")
	$(SAN_PY) -m pytest -q -p no:cacheprovider -n auto --dist loadgroup -m "not serial" $(SAN_TESTS)
	$(if $(SAN_SERIAL),$(SAN_PY) -m pytest -q -p no:cacheprovider -m serial $(SAN_TESTS))

TESTPKG := $(MODULE_BUILD)/tests/cpp/module/quelvo-test
servicetests: build
	PYTHONPATH=$(abspath $(TESTPKG)) $(VPY) -m pytest -q -n auto tests/services

# The side-by-side suite runs in its own environment: the project's dependencies, the
# peers it is compared with, and matplotlib for the chart. Never a dependency of the package.
BVENV := .venv-bench
BPY := $(BVENV)/bin/python
PEERS := "pyoptinterface==0.6.1" "highspy==1.15.1" "pyscipopt==6.3.0" "linopy==0.10.1" "casadi==3.8.2" "clarabel==0.11.1"

$(BVENV)/.deps: pyproject.toml Makefile
	@test -x $(BPY) || $(PYTHON) -m venv $(BVENV)
	$(BPY) -m pip install -q --upgrade pip
	$(BPY) -m pip install -q "numpy>=2.0,<3" "highsbox==1.15.1" scipy matplotlib $(PEERS)
	touch $@

bench-wheel: build $(BVENV)/.deps
	rm -rf build/bench-wheel
	$(VPY) -m pip wheel -q --no-build-isolation --no-deps $(MODULE_OPTS) -w build/bench-wheel .
	$(BPY) -m pip install -q --no-deps --force-reinstall build/bench-wheel/quelvo-*.whl

bench-peers: bench-wheel
	$(BPY) bench/peers/run.py $(BENCH_ARGS)

# quelvo's array and bulk forms against NumPy arrays passed straight to HiGHS (bench/results/floor.md)
bench-floor: bench-wheel
	$(BPY) bench/peers/floor.py $(FLOOR_ARGS)

# The nonlinear problems against Ipopt (CasADi), SciPy and SCIP (bench/results/nonlinear.md)
bench-nonlinear: bench-wheel
	$(BPY) bench/nonlinear.py $(NL_ARGS)

# The convex QPs of ../shared/instances/qp against highspy and Clarabel (bench/results/qp.md)
bench-qp: bench-wheel
	$(BPY) bench/qp.py $(QP_ARGS)

# Convex mixed-integer QPs (portfolios with cardinality limits, unit commitment) against SCIP
# (bench/results/miqp.md)
bench-miqp: bench-wheel
	$(BPY) bench/miqp.py $(MIQP_ARGS)

bench: build bench-peers bench-floor bench-nonlinear bench-qp bench-miqp
	$(VENV)/bin/cmake -S . -B build/bench -G Ninja -DQUELVO_MODULE=OFF -DQUELVO_CPP_BENCH=ON \
	  -DPython_EXECUTABLE=$(abspath $(VPY)) -DCMAKE_BUILD_TYPE=Release >/dev/null
	$(VENV)/bin/cmake --build build/bench
	$(VPY) bench/run_all.py build/bench

clean:
	rm -rf build
