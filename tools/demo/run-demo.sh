#!/usr/bin/env bash
# The demo (docs/demo.md): simulates the demo's session, plays it through the JVM host under
# -Xcheck:jni (in real time, or unpaced for the smoke test), which records it, checks the replay,
# prints the summary and draws the picture; then measures the pose query on a scenario with a
# truth and writes the session page. Any checked-JNI warning fails the run.
#
#   tools/demo/run-demo.sh [--build-dir build] [--out build/demo] [--unpaced]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build=build
out=
pacing=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --unpaced) pacing=(--unpaced); shift ;;
    *) echo "run-demo.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
out="${out:-$build/demo}"
env_file="$build/brix-demo.env"
if [ ! -f "$env_file" ]; then
  echo "run-demo.sh: $env_file is missing: configure and build with the Java classes first" >&2
  exit 2
fi
# shellcheck source=/dev/null
source "$env_file"
mkdir -p "$out"
rm -f "$out"/*.csv "$out"/*.cap "$out"/*.truth "$out"/*.txt "$out"/*.log "$out"/tracking.png \
  "$out"/pose-error.png "$out"/session.html

"$DEMO_SIMULATE" --scenario demo "$out/input.cap"

# The progress line rewrites itself only on a terminal; through tee it would not know.
progress=plain
if [ -t 1 ]; then progress=tty; fi
# Standard output (progress, summary, and the VM's own messages, checked-JNI warnings among
# them) goes to the terminal and host.log; standard error, where the library's log lines go on
# a host machine, to stderr.log.
set +e
"$DEMO_JAVA" -Xcheck:jni -Djava.library.path="$DEMO_LIBRARY_PATH" -cp "$DEMO_CLASSPATH" \
  com.ostrel.demo.DemoHost --input "$out/input.cap" --out "$out" --replay "$DEMO_REPLAY" \
  --plot "$here/tracking.gp" --hmd-type "$DEMO_HMD_TYPE" --channel-key "$DEMO_CHANNEL_KEY" \
  --channel-key-at "$DEMO_CHANNEL_KEY_SECONDS" --hitch-at "$DEMO_HITCH_AT_SECONDS" \
  --hitch-for "$DEMO_HITCH_SECONDS" --progress "$progress" "${pacing[@]}" \
  2>"$out/stderr.log" | tee "$out/host.log"
status=${PIPESTATUS[0]}
set -e

count() { grep -a -c -F -e "$1" "$out/stderr.log" || true; }
printf '%-11s %s "%s", %s "%s", %s "%s", %s "%s"; all in %s\n' log \
  "$(count 'Java_com_ostrel_bean_JNICore_sendDataToJNI')" 'Java_com_ostrel_bean_JNICore_sendDataToJNI' \
  "$(count 'jByteArrayToByteArrayA5A6')" 'jByteArrayToByteArrayA5A6' \
  "$(count 'initSo start')" 'Java_com_fendril_JNITest_initSo start' \
  "$(count 'initSo end')" 'Java_com_fendril_JNITest_initSo end' "$out/stderr.log" \
  | tee -a "$out/host.log"

# -Xcheck:jni reports a misuse without failing anything: look for it in everything the JVM said.
if "$here/../../tests/java/find-jni-warnings.sh" "$out/host.log" "$out/stderr.log" \
    >"$out/jni-warnings.txt"; then
  echo >&2
  echo "DEMO FAILED: checked JNI reported warnings ($out/jni-warnings.txt):" >&2
  cat "$out/jni-warnings.txt" >&2
  exit 1
fi
rm -f "$out/jni-warnings.txt"
if [ "$status" -ne 0 ]; then
  echo >&2
  echo "DEMO FAILED: the host exited with status $status; what it said on standard error:" >&2
  grep -a -v -F 'JNIMsg' "$out/stderr.log" | tail -n 40 >&2 || true
fi
[ "$status" -eq 0 ] || exit "$status"

# The demo's session has no truth (its hands tremble on purpose): the accuracy of the pose at
# display time is measured on the motion scenario that has everything, against its truth.
"$DEMO_SIMULATE" --scenario mixed --mode measured "$out/motion.cap" >/dev/null
"$DEMO_REPLAY" --fast --truth "$out/motion.truth" --horizons 0,5,10,15,20,25,30,35,40,45,50 \
  --truth-csv "$out/pose-error.csv" "$out/motion.cap" >"$out/motion-replay.txt"
if ! gnuplot -e "table='$out/pose-error.csv'; out='$out/pose-error.png'; scenario='brix-simulate --scenario mixed --mode measured'" \
    "$here/pose-error.gp" >"$out/pose-error-gnuplot.txt" 2>&1; then
  echo "DEMO FAILED: gnuplot could not draw $out/pose-error.png (see $out/pose-error-gnuplot.txt)" >&2
  exit 1
fi
rm -f "$out/pose-error-gnuplot.txt"
# The goal lines are measured here, not asserted: test_pose_accuracy asserts, per scenario, the
# goals the query is held to there (docs/pose-at-time.md), and this run only shows them.
goals=$(awk '/^goals/ { on = 1; sub(/^goals/, "     ") } on' "$out/motion-replay.txt")
met=$(grep -c '^ *met:' <<<"$goals" || true)
all=$(grep -c -E '^ *(met|MISSED):' <<<"$goals" || true)
{
  printf '%-11s %s\n' accuracy "GetPoseAtTime against the truth of the motion scenario mixed (30 s), $out/motion-replay.txt: $met of $all goals met; measured, not asserted (a MISSED goal does not fail the demo: docs/pose-at-time.md says which goals the query meets on which motion)"
  printf '%s\n' "$goals"
  printf '%-11s %s\n' picture "$out/pose-error.png: error and render judder against the horizon per device, query against holding and the oracles"
} | tee -a "$out/host.log"

# The session page: brix-view replays input.cap once more, in real time (so that the prediction
# runs as in an app) or, unpaced, as fast as it can; a progress line meanwhile, as the host's.
if [ -n "${DEMO_VIEW:-}" ]; then
  view_args=(--hmd-type "$DEMO_HMD_TYPE" --channel-key "$DEMO_CHANNEL_KEY" -o "$out/session.html")
  if [ ${#pacing[@]} -gt 0 ]; then
    "$DEMO_VIEW" --fast "${view_args[@]}" "$out/input.cap" >"$out/view.txt" 2>&1 &
  else
    "$DEMO_VIEW" "${view_args[@]}" "$out/input.cap" >"$out/view.txt" 2>&1 &
    view_pid=$!
    span=$(awk '/^input / { for (i = 1; i <= NF; ++i) if ($i == "over") print $(i + 1) }' "$out/host.log")
    started=$(date +%s)
    while sleep 1 && kill -0 "$view_pid" 2>/dev/null; do
      line=$(awk -v e="$(($(date +%s) - started))" -v t="${span:-10}" 'BEGIN {
        f = int(24 * (e < t ? e / t : 1) + 0.5); bar = ""
        for (i = 0; i < 24; ++i) bar = bar (i < f ? "#" : ".")
        printf "view  [%s] %5.1f / %.1f s   brix-view replays input.cap for session.html", bar, e, t }')
      if [ "$progress" = tty ]; then printf '\r%s' "$line"; else printf '%s\n' "$line"; fi
    done
    [ "$progress" = tty ] && echo
  fi
  if ! wait $!; then
    echo "DEMO FAILED: brix-view could not write $out/session.html:" >&2
    cat "$out/view.txt" >&2
    exit 1
  fi
  printf '%-11s %s\n' session "$(sed -n 's/^brix-view: wrote //p' "$out/view.txt"): open it from disk in a browser" \
    | tee -a "$out/host.log"
  rm -f "$out/view.txt"
fi

# Every file the run leaves, last, so that no step's output is missing from it.
files=()
for f in demo.csv frames.csv events.csv prediction.csv replay.csv replay.txt input.cap live.cap \
    motion.cap motion.truth motion-replay.txt pose-error.csv tracking.png pose-error.png \
    session.html host.log stderr.log; do
  if [ -e "$out/$f" ]; then files+=("$f"); fi
done
printf '%-11s %s\n' files "$out/: ${files[*]}" | tee -a "$out/host.log"
