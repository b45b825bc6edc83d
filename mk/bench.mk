# Benchmarks, in a Release tree of their own (build-bench/). Not part of CI: timed figures on a
# shared machine are too slow to gather and too noisy to gate on. `make bench` prints every
# figure beside its floor, with the ratio and the goal: the native suite, the instruction counts
# under callgrind, then the JVM suite.
# The bench preset's tree.
BENCH_BUILD := build-bench
# Five passes over the suite in turn, figures the medians; BENCH_ARGS="--passes=1
# --benchmark_filter=query" narrows a run.
BENCH_ARGS ?= --passes=5

.PHONY: bench bench-build bench-native bench-callgrind bench-jvm

bench: bench-native bench-callgrind bench-jvm

bench-build: deps
	cmake --preset bench $(CMAKE_COMMON)
	cmake --build --preset bench -j $(JOBS)

bench-native: bench-build
	$(BENCH_BUILD)/bench/brix_bench $(BENCH_ARGS)

bench-callgrind: bench-build
	bench/callgrind_intake.sh $(BENCH_BUILD)

bench-jvm: bench-build
	sh $(BENCH_BUILD)/bench/jvm/run_jvm_bench.sh
