#!/usr/bin/env bash
# Runs each libFuzzer target of build-fuzz/ for a bounded time, side by side:
#   [FUZZ_JOBS=n] fuzz/run.sh <seconds per target> [target...]
# Each target is one process on one core; at most FUZZ_JOBS of them run at once (default: all
# the targets), so the whole run takes about the seconds per target times the targets over
# FUZZ_JOBS. Each target starts from its seed corpus (fuzz/corpus/<target>, read only) plus what
# earlier runs of this tree found (build-fuzz/fuzz-work/<target>/corpus). A crash, a leak, a
# sanitizer report or a broken property fails the run (the other targets still run, the status
# is then non-zero); the input is left in build-fuzz/fuzz-work/<target>/artifacts/, to be kept
# in fuzz/regressions/<target>/ once the fault is mended. The figures of each run go to
# build-fuzz/fuzz-work/summary.txt, in the order of the targets.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?seconds per target}
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_intake fuzz_clock fuzz_char_to_int fuzz_cipher fuzz_capture)
jobs=${FUZZ_JOBS:-${#targets[@]}}
[ "$jobs" -ge 1 ] 2>/dev/null || { echo "FUZZ_JOBS must be a positive number, not '$jobs'" >&2; exit 2; }
work=build-fuzz/fuzz-work
mkdir -p "$work"
summary=$work/summary.txt
: >"$summary"
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in "${targets[@]}"; do
  [ -x "build-fuzz/fuzz/$target" ] || {
    echo "missing build-fuzz/fuzz/$target: build the fuzz tree first (make fuzz-build)" >&2
    exit 1
  }
done

# One target: its figures go to <target>/result.txt; the status says whether it held.
run_target() {
  local target=$1 log result runs coverage corpus
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  log=$work/$target/log.txt
  # One process, a fixed seed: a run of the same tree and corpus repeats itself as far as the
  # timing allows. Inputs up to 4 KiB hold a run of intake frames.
  if "build-fuzz/fuzz/$target" -seed=1 -max_total_time="$seconds" -max_len=4096 -timeout=10 \
       -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/$target/artifacts/" \
       "$work/$target/corpus" "fuzz/corpus/$target" >"$log" 2>&1; then
    result=ok
  else
    result=FAILED
    grep -E 'ERROR|SUMMARY|fuzz_|Test unit written|runtime error' "$log" | head -20 >&2 || true
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  coverage=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)
  corpus=$(find "$work/$target/corpus" -type f | wc -l)
  echo "$target $result executions=${runs:-?} seconds=$seconds coverage=${coverage:-?} new_inputs=$corpus" \
    >"$work/$target/result.txt"
  [ "$result" = ok ]
}

status=0
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  rm -f "$work/$target/result.txt"
  echo "== $target: ${seconds}s"
  run_target "$target" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
for target in "${targets[@]}"; do
  cat "$work/$target/result.txt" 2>/dev/null || echo "$target FAILED (no figures)"
done | tee "$summary"
exit $status
