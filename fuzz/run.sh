#!/usr/bin/env bash
# Runs each libFuzzer target of build-fuzz/ for a bounded time, one after another:
#   fuzz/run.sh <seconds per target> [target...]
# Each target starts from its seed corpus (fuzz/corpus/<target>, read only) plus what earlier
# runs of this tree found (build-fuzz/fuzz-work/<target>/corpus). A crash, a leak, a sanitizer
# report or a broken property fails the run (the other targets still run, the status is then
# non-zero); the input is left in
# build-fuzz/fuzz-work/<target>/artifacts/, to be kept in fuzz/regressions/<target>/ once the fault
# is mended. The figures of each run go to build-fuzz/fuzz-work/summary.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?seconds per target}
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_intake fuzz_char_to_int fuzz_cipher fuzz_capture)
work=build-fuzz/fuzz-work
mkdir -p "$work"
summary=$work/summary.txt
: >"$summary"
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for target in "${targets[@]}"; do
  binary=build-fuzz/fuzz/$target
  [ -x "$binary" ] || { echo "missing $binary: build the fuzz tree first (make fuzz-build)" >&2; exit 1; }
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  log=$work/$target/log.txt
  echo "== $target: ${seconds}s"
  # One process, a fixed seed: a run of the same tree and corpus repeats itself as far as the
  # timing allows. Inputs up to 4 KiB hold a run of intake frames.
  if "$binary" -seed=1 -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$work/$target/artifacts/" \
       "$work/$target/corpus" "fuzz/corpus/$target" >"$log" 2>&1; then
    result=ok
  else
    result=FAILED
    status=1
    grep -E 'ERROR|SUMMARY|fuzz_|Test unit written|runtime error' "$log" | head -20 >&2 || true
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  coverage=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)
  corpus=$(find "$work/$target/corpus" -type f | wc -l)
  line="$target $result executions=${runs:-?} seconds=$seconds coverage=${coverage:-?} new_inputs=$corpus"
  echo "$line" | tee -a "$summary"
done
exit $status
