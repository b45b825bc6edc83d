#!/usr/bin/env bash
# The demo (docs/demo.md): simulates the demo's session, plays it through the JVM host under
# -Xcheck:jni (in real time, or unpaced for the smoke test), which records it, checks the replay,
# prints the summary and draws the picture. Any checked-JNI warning fails the run.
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
  "$out"/pose-error.png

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
{
  printf '%-11s %s\n' accuracy "GetPoseAtTime against the truth of the motion scenario mixed (30 s), $out/motion-replay.txt:"
  awk '/^goals/ { on = 1; sub(/^goals/, "     ") } on' "$out/motion-replay.txt"
  printf '%-11s %s\n' picture "$out/pose-error.png: error and render judder against the horizon per device, query against holding and the oracles"
} | tee -a "$out/host.log"
