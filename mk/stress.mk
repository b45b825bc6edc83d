# The pose history's stress benchmark (bench/stress_history.cpp), in the bench tree: both
# writers, once unpinned, once under stress-ng on every core, once pinned with a SCHED_FIFO
# reader on the writer's core. STRESS_QUESTIONS is the number of questions of each flat-out
# combination (three of them per run, six runs): the default asks 10^9 in all;
# STRESS_QUESTIONS=2000000 makes a quick run. Not part of CI: it takes long and its times
# depend on the machine.
STRESS_QUESTIONS ?= 56000000
STRESS_RUN = $(BENCH_BUILD)/bench/brix_stress_history --questions=$(STRESS_QUESTIONS)

.PHONY: stress-history

# The bench preset builds the benchmark suite only: the stress program is built by name, so that a
# run never times a stale one.
stress-history: bench-build
	cmake --build $(BENCH_BUILD) --target brix_stress_history -j $(JOBS)
	@command -v stress-ng >/dev/null || { echo "stress-ng is missing (tools/install-deps.sh)"; exit 1; }
	@set -e; for writer in real driven; do \
	  echo "== $$writer writer, unpinned"; $(STRESS_RUN) --writer=$$writer; \
	  echo "== $$writer writer, under stress-ng --cpu $$(nproc)"; \
	  stress-ng --cpu $$(nproc) --timeout 3600s --quiet & load=$$!; \
	  $(STRESS_RUN) --writer=$$writer || { kill $$load; exit 1; }; kill $$load; wait $$load || true; \
	  echo "== $$writer writer, pinned"; $(STRESS_RUN) --writer=$$writer --pinned; \
	done
