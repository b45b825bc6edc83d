# Entry points for people and CI. Everything configures with the labelled test key; a build for
# real hardware is configured by hand with the kit's key (see README).
SHELL := /bin/bash
# JOBS=N limits the parallel jobs of every build and test run (default: all cores).
JOBS ?= $(shell nproc)
# The builds run make below make (cmake --build); their directory lines say nothing here.
MAKEFLAGS += --no-print-directory
# The build trees and their settings are the configure presets of CMakePresets.json (each with
# the test key); only -Werror comes from here, since CI turns it on.
WERROR := $(if $(CI),ON,OFF)
CMAKE_COMMON := -DBRIX_WERROR=$(WERROR)

# Each area adds its own targets in mk/<area>.mk and may append to CI_TARGETS, the targets that
# CI runs after `make test`.
CI_TARGETS :=

.PHONY: all deps configure build test test-asan ci-extra clean

all: build

deps:
	@tools/install-deps.sh

configure: deps
	cmake --preset default $(CMAKE_COMMON)

build: configure
	cmake --build --preset default -j $(JOBS)

# Native suites, the exported-symbol and C-consumer checks, the JVM suite, then the native
# suites again under AddressSanitizer and UndefinedBehaviorSanitizer.
test: build
	ctest --preset default -j $(JOBS)
	$(MAKE) test-asan

test-asan: deps
	cmake --preset asan $(CMAKE_COMMON)
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

-include mk/*.mk

# What CI runs beyond `make test` (sanitizer, fuzzing and cross-architecture runs).
ci-extra:
	@for t in $(CI_TARGETS); do echo "== make $$t"; $(MAKE) $$t || exit 1; done

clean:
	rm -rf build build-*
