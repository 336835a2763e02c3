# One-command entry points. Everything is built with CMake; these targets install what is
# missing first.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps build check ci-fuzz test asan fuzz bench demo clean

all: build

deps:
	./scripts/install-deps

build: deps
	cmake -S . -B build $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

test: build
	cd build && ctest -j $(JOBS) --output-on-failure

asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUOMC_SANITIZE=ON -DQUOMC_BENCHMARKS=OFF
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest -j $(JOBS) --output-on-failure

# The tests, then the same tests under AddressSanitizer and UndefinedBehaviorSanitizer. In CI
# the JPEG fuzz target first runs for a minute.
check: ci-fuzz test asan

ci-fuzz: deps
	@if [ -n "$${CI:-}" ]; then ./scripts/fuzz 60; fi

fuzz: deps
	./scripts/fuzz $${FUZZ_SECONDS:-300}

bench: build
	./scripts/bench

demo: build
	./scripts/demo

clean:
	rm -rf build build-asan build-fuzz
