# Fuzzing: libFuzzer targets built with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# in build-fuzz/, then run for a bounded time each, side by side: one process on one core per
# target, FUZZ_JOBS at once (default JOBS, at most the five targets). `make fuzz` runs each target
# FUZZ_SECONDS (default 60); `make fuzz-ci` runs each FUZZ_CI_SECONDS (default 20) and is part of
# CI. `make fuzz-corpus` regenerates the seed corpora of fuzz/corpus/.
FUZZ_SECONDS ?= 60
FUZZ_CI_SECONDS ?= 20
FUZZ_JOBS ?= $(JOBS)

.PHONY: fuzz-build fuzz fuzz-ci fuzz-corpus

fuzz-build: deps
	cmake --preset fuzz $(CMAKE_COMMON)
	cmake --build --preset fuzz -j $(JOBS)

fuzz: fuzz-build
	FUZZ_JOBS=$(FUZZ_JOBS) fuzz/run.sh $(FUZZ_SECONDS)

fuzz-ci: fuzz-build
	FUZZ_JOBS=$(FUZZ_JOBS) fuzz/run.sh $(FUZZ_CI_SECONDS)

fuzz-corpus: build
	cmake --build build -j $(JOBS) --target brix_fuzz_corpus
	find fuzz/corpus -mindepth 2 -type f -delete
	build/fuzz/brix_fuzz_corpus fuzz/corpus

CI_TARGETS += fuzz-ci
