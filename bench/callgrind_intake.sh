#!/usr/bin/env bash
# Instructions per frame of the native intake (and per call of the native queries), counted by
# valgrind's callgrind on the intake and query benchmarks with a fixed iteration count. Unlike
# the timed figures these do not move with the load of a shared machine.
#
#   bench/callgrind_intake.sh [BUILD_DIR]     (default build-bench; make bench-callgrind)
#
# Each benchmark runs alone under callgrind for ITERATIONS iterations; the inclusive count of a
# function divided by its number of calls per iteration is its cost per call.
set -euo pipefail

build=${1:-build-bench}
bench=$build/bench/brix_bench
iterations=${ITERATIONS:-20000}
if [ ! -x "$bench" ]; then
  echo "callgrind_intake: $bench not built (make bench builds it)" >&2
  exit 1
fi
if ! command -v valgrind >/dev/null || ! command -v callgrind_annotate >/dev/null; then
  echo "callgrind_intake: valgrind is not installed (tools/install-deps.sh)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run NAME FILTER: the benchmarks matching FILTER under callgrind, annotated into $work/NAME.txt
run() {
  valgrind --tool=callgrind --callgrind-out-file="$work/$1.out" \
    "$bench" --benchmark_filter="$2" --fixed_iterations="$iterations" >"$work/$1.stdout" \
    2>"$work/$1.log" || { cat "$work/$1.log" >&2; exit 1; }
  callgrind_annotate --inclusive=yes --threshold=100 "$work/$1.out" >"$work/$1.txt"
}

# inclusive NAME FUNCTION: the inclusive instruction count of FUNCTION in run NAME (0 if absent),
# under its exported name or its hidden one (platform/export_alias.h)
inclusive() {
  awk -v f="$2" '
    { line = $0; sub(/ \[[^]]*\]$/, "", line); n = split(line, parts, ":") }
    n >= 2 && (parts[n] == f || parts[n] == "brix_" f || index(parts[n], f "(") == 1) {
      gsub(",", "", $1); print $1; found = 1; exit
    }
    END { if (!found) print 0 }' "$work/$1.txt"
}

per() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", a / b }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "-"; else printf "%.3fx", a / b }'; }

run measured '^intake/measured(/|$)'
run derived '^intake/derived(/|$)'
run queries '^(query|floor)/'

echo "Instructions per call (callgrind, $iterations iterations of each benchmark)"
printf '%-40s %8s %8s %8s %8s\n' "figure" "figure" "floor" "ratio" "goal"
for mode in measured derived; do
  # The benchmark's kit-paced monotonic clock is the benchmark's own: left out of the frame.
  paced=$(inclusive $mode kitPacedNanos)
  frame=$(per "$(($(inclusive $mode SendReportPair) - paced))" "$iterations")
  decipher=$(per "$(inclusive $mode btea_decrpyt)" "$iterations")
  log=$(per "$(inclusive $mode brixLogInfo)" "$iterations")
  # The decoders one by one: the fan-out that runs them may be inlined into the intake.
  decoders=0
  for d in qv7GetHmdTrackedDevicePose qv7GetElectricity qv7GetLeftControllerTrackedDevicePose \
    qv7GetRightControllerTrackedDevicePose qv7GetBaseStationTrackedDevicePose \
    qv7GetLeftControllerStates qv7GetRightControllerStates; do
    decoders=$((decoders + $(inclusive $mode $d)))
  done
  fanout=$(per "$decoders" "$iterations")
  clock=$(per "$(inclusive $mode brixClockNow)" "$iterations")
  stamp=$(per "$(inclusive $mode sampleClockStamp)" "$iterations")
  events=$(per "$(inclusive $mode inputEventsRecordFrame)" "$iterations")
  history=$(per "$(inclusive $mode poseHistoryRecordFrame)" "$iterations")
  printf '%-40s %8s %8s %8s %8s\n' "intake/$mode (SendReportPair)" "$frame" "$decipher" \
    "$(ratio "$frame" "$decipher")" "<= 2.0"
  printf '    floor: its two decipherings. Of the frame: log line %s, decoders %s, clock read %s,\n' \
    "$log" "$fanout" "$clock"
  printf '    the sample clock'"'"'s stamp %s, the pose history'"'"'s four appends %s, the rest\n' \
    "$stamp" "$history"
  printf '    (private copy, tests, counters, intake lock, input events) %s; of which the input\n' \
    "$((frame - decipher - log - fanout - clock - stamp - history))"
  printf '    events (no bit changes) %s, %s of the frame without them (goal: at most 5 %%)\n' \
    "$events" \
    "$(awk -v a="$events" -v b="$((frame - events))" 'BEGIN { printf "%.1f %%", 100 * a / b }')"
done
for q in Pose:plainCopyPose ControllerStates:plainCopyState Electricity:plainCopyLevel; do
  query=Get${q%%:*}ByDeviceType
  floor=${q##*:}
  a=$(per "$(inclusive queries "$query")" "$iterations")
  b=$(per "$(inclusive queries "$floor")" "$iterations")
  printf '%-40s %8s %8s %8s %8s\n' "query/$query" "$a" "$b" "$(ratio "$a" "$b")" "-"
done
echo "    floor: the plain copy of the record. A query's goal is judged on time (make bench): a"
echo "    copy of a few wide moves has few instructions, the atomic word copy more of them."
echo "The clock read is a system call under valgrind, so its own instructions are not counted."
