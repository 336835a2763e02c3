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

.PHONY: all deps deps-runtime build lint check ci-fuzz test asan asan-build fuzz bench demo package clean

all: build

deps:
	@./scripts/install-deps all

deps-runtime:
	@./scripts/install-deps runtime

TESTS := ctest --preset default -j $(JOBS)
SANITIZER_TESTS := ctest --preset asan -j $(JOBS)

# With NO_WARNINGS=1 (as `make check` builds) a compiler or linker warning fails the build.
build: deps
	$(call configure,default,build)
	@$(if $(NO_WARNINGS),./scripts/no-warnings) cmake --build --preset default -j $(JOBS)

test: build
	@echo "== tests"
	@$(TESTS)

asan: asan-build
	@echo "== tests under AddressSanitizer and UBSan"
	@$(SANITIZER_TESTS)

asan-build: deps
	$(call configure,asan,build-asan)
	@cmake --build --preset asan -j $(JOBS)

# clang-format and clang-tidy over the sources (scripts/lint); clang-tidy reads the compile
# commands of the default build.
lint: deps
	$(call configure,default,build)
	@./scripts/lint build

# The lint, the tests, then the same tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# each part timed, the times printed at the end. A warning fails the build. In CI the JPEG fuzz
# target runs for a minute before the tests.
CHECK_TIMES := build/check-times
# $(call timed_part,PART,COMMAND): a failed part still shows what the parts so far took.
define timed_part
	@./scripts/timed $(CHECK_TIMES) $(1) $(2) || \
	  { echo "== make check stopped; its parts took"; ./scripts/timed $(CHECK_TIMES); exit 1; }
endef
check:
	@mkdir -p build && rm -f $(CHECK_TIMES)
	$(call timed_part,lint,$(MAKE) lint)
	@$(MAKE) ci-fuzz
	$(call timed_part,build,$(MAKE) build NO_WARNINGS=1)
	@echo "== tests"
	$(call timed_part,tests,$(TESTS))
	$(call timed_part,"sanitizer build",$(MAKE) asan-build)
	@echo "== tests under AddressSanitizer and UBSan"
	$(call timed_part,"sanitizer tests",$(SANITIZER_TESTS))
	@echo "== make check took"
	@./scripts/timed $(CHECK_TIMES)

ci-fuzz: deps
	@if [ -n "$${CI:-}" ]; then $(MAKE) fuzz FUZZ_SECONDS=60; fi

fuzz: deps
	$(call configure,fuzz,build-fuzz)
	./scripts/fuzz $${FUZZ_SECONDS:-300}

bench: deps
	$(call configure,bench,build/release)
	./scripts/bench

# The library, the virtual robot, the tool, every example and the man pages (what the tutorial
# uses and `cmake --install build` installs), but not the tests; then the tour.
demo: deps-runtime
	$(call configure,default,build)
	@cmake --build --preset default -j $(JOBS) --target programs
	@./scripts/demo

# The Debian packages, in build-package/packages/.
package: deps
	$(call configure,package,build-package)
	@cmake --build --preset package -j $(JOBS)
	@cd build-package && cpack --config CPackConfig.cmake
	@ls build-package/packages/*.deb

clean:
	rm -rf build build-asan build-fuzz build-package
