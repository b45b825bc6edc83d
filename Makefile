# Entry points for people and CI. Everything configures with the labelled test key; a build for
# real hardware is configured by hand with the kit's key (see README).
SHELL := /bin/bash
# JOBS=N limits the parallel jobs of every build and test run (default: all cores).
JOBS ?= $(shell nproc)
# The builds run make below make (cmake --build); their directory lines say nothing here.
MAKEFLAGS += --no-print-directory
TEST_KEY_FILE := $(CURDIR)/tests/TEST_ONLY_cipher_key.txt
WERROR := $(if $(CI),ON,OFF)
CMAKE_COMMON := -DBRIX_CIPHER_KEY_FILE=$(TEST_KEY_FILE) -DBRIX_WERROR=$(WERROR)

# Each area adds its own targets in mk/<area>.mk and may append to CI_TARGETS, the targets that
# CI runs after `make test`.
CI_TARGETS :=

.PHONY: all deps configure build test test-asan ci-extra clean

all: build

deps:
	@tools/install-deps.sh

configure: deps
	cmake -S . -B build $(CMAKE_COMMON)

build: configure
	cmake --build build -j $(JOBS)

# Native suites, the exported-symbol and C-consumer checks, the JVM suite, then the native
# suites again under AddressSanitizer and UndefinedBehaviorSanitizer.
test: build
	ctest --test-dir build --output-on-failure -j $(JOBS)
	$(MAKE) test-asan

test-asan: deps
	cmake -S . -B build-asan $(CMAKE_COMMON) -DBRIX_SANITIZE=address,undefined -DBRIX_BUILD_JAVA=OFF
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS)

-include mk/*.mk

# What CI runs beyond `make test` (sanitizer, fuzzing and cross-architecture runs).
ci-extra:
	@for t in $(CI_TARGETS); do echo "== make $$t"; $(MAKE) $$t || exit 1; done

clean:
	rm -rf build build-*
