# One-command entry points. Everything is built with CMake through the presets in
# CMakePresets.json; these targets install the Debian packages that are missing first.
JOBS ?= $(shell nproc)
# Ninja when it is there; a build folder keeps the generator it was made with.
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
MAKEFLAGS += --no-print-directory

# $(call configure,PRESET,FOLDER)
define configure
	@if [ -f $(2)/CMakeCache.txt ]; then cmake --preset $(1) >/dev/null; \
	else cmake --preset $(1) -G "$(GENERATOR)" >/dev/null; fi
endef

.PHONY: all deps deps-runtime build lint check ci-fuzz test asan tsan fuzz bench demo package clean

all: build

deps:
	@./scripts/install-deps all

deps-runtime:
	@./scripts/install-deps runtime

build: deps
	$(call configure,default,build)
	@cmake --build --preset default -j $(JOBS)

test: build
	@echo "== tests"
	@ctest --preset default -j $(JOBS)

asan: deps
	$(call configure,asan,build-asan)
	@cmake --build --preset asan -j $(JOBS)
	@echo "== tests under AddressSanitizer and UBSan"
	@ctest --preset asan -j $(JOBS)

# Two robot handles driven from two threads, under ThreadSanitizer: only that test is built and
# run.
tsan: deps
	$(call configure,tsan,build-tsan)
	@cmake --build --preset tsan -j $(JOBS)
	@echo "== two robots in two threads under ThreadSanitizer"
	@ctest --preset tsan -j $(JOBS)

# clang-format and clang-tidy over the sources (scripts/lint); clang-tidy reads the compile
# commands of the default build.
lint: deps
	$(call configure,default,build)
	@./scripts/lint build

# The lint, the tests, then the same tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# and the threads test under ThreadSanitizer.
# In CI the JPEG fuzz target runs for a minute before the tests.
check: lint
	@$(MAKE) ci-fuzz
	@$(MAKE) test
	@$(MAKE) asan
	@$(MAKE) tsan

ci-fuzz: deps
	@if [ -n "$${CI:-}" ]; then $(MAKE) fuzz FUZZ_SECONDS=60; fi

fuzz: deps
	$(call configure,fuzz,build-fuzz)
	./scripts/fuzz $${FUZZ_SECONDS:-300}

bench: deps
	$(call configure,bench,build/release)
	./scripts/bench

# Only what the demo runs: the library, the virtual robot and the tour example.
demo: deps-runtime
	$(call configure,default,build)
	@cmake --build --preset default -j $(JOBS) --target quomc-sim tour
	@./scripts/demo

# The Debian packages, in build-package/packages/.
package: deps
	$(call configure,package,build-package)
	@cmake --build --preset package -j $(JOBS)
	@cd build-package && cpack --config CPackConfig.cmake
	@ls build-package/packages/*.deb

clean:
	rm -rf build build-asan build-tsan build-fuzz build-package
