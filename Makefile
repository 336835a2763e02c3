# One-command entry points. Everything is built with CMake through the presets in
# CMakePresets.json, each in its own folder: build/ for the default preset, build/PRESET/ for
# the others (scripts/configure). These targets install the Debian packages that are missing
# first.
JOBS ?= $(shell nproc)
MAKEFLAGS += --no-print-directory

.PHONY: all deps deps-runtime build lint check test asan asan-build tsan fuzz bench demo package clean

all: build

deps:
	@./scripts/install-deps all

deps-runtime:
	@./scripts/install-deps runtime

build: deps
	@./scripts/configure default
	@cmake --build --preset default -j $(JOBS)

test: build
	@echo "== tests"
	@ctest --preset default -j $(JOBS)

# The tests under AddressSanitizer and UBSan, in build/asan/.
asan: asan-build
	@echo "== tests under AddressSanitizer and UBSan"
	@ctest --preset asan -j $(JOBS)

asan-build: deps
	@./scripts/configure asan
	@cmake --build --preset asan -j $(JOBS)

# Two robot handles driven from two threads, under ThreadSanitizer (build/tsan/): only that
# test is built and run.
tsan: deps
	@./scripts/configure tsan
	@cmake --build --preset tsan -j $(JOBS)
	@echo "== two robots in two threads under ThreadSanitizer"
	@ctest --preset tsan -j $(JOBS)

# clang-format and clang-tidy over the sources (scripts/lint); clang-tidy reads the compile
# commands of the default build.
lint: deps
	@./scripts/configure default
	@./scripts/lint build

# Everything CI runs, its parts side by side (scripts/check; CONTRIBUTING.md tells how).
check: deps
	@./scripts/check $(JOBS)

# The JPEG fuzz target in build/fuzz/, run for FUZZ_SECONDS (300 by default).
fuzz: deps
	./scripts/fuzz $${FUZZ_SECONDS:-300}

# The benchmarks, in Release in build/release/.
bench: deps
	./scripts/bench

# The library, the virtual robot, the tool, every example and the man pages (what the tutorial
# uses and `cmake --install build` installs), but not the tests; then the tour.
demo: deps-runtime
	@./scripts/configure default
	@cmake --build --preset default -j $(JOBS) --target programs
	@./scripts/demo

# The Debian packages, in build/package/packages/ (the package preset builds CMake's package
# target, which runs CPack).
package: deps
	@./scripts/configure package
	@cmake --build --preset package -j $(JOBS)
	@ls build/package/packages/*.deb

clean:
	rm -rf build
