#!/usr/bin/env bash
# Runs the JVM soak against a build tree:
#   tests/soak/run-soak.sh <build dir> <frames> [result file]
# under -Xcheck:jni, with a fixed heap (so that resident memory shows native growth, not heap
# sizing) and a fixed number of VM threads (so that the thread count shows the library's own).
# Fails on a figure that did not stay flat, an ill-formed answer, or any JNI check warning.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:?build dir}
frames=${2:?frames}
build=$(cd "$build" && pwd)
result=${3:-$build/soak/result.txt}
log=$build/soak/soak-log.txt
classpath=$build/soak/brixsoak.jar:$build/brixcore.jar
classpath+=:$build/tests/java/brixtest_android_stubs.jar:$build/tests/java/brixtest_host.jar
status=0
java -Xcheck:jni -Xms64m -Xmx64m -XX:+AlwaysPreTouch -XX:+UseSerialGC \
  -XX:-UseDynamicNumberOfCompilerThreads -XX:CICompilerCount=2 \
  -agentpath:"$build/soak/libbrix_soak_probe.so" \
  -Djava.library.path="$build:$build/soak" -cp "$classpath" \
  com.ostrel.soak.JniSoak "$frames" 3 "$result" >"$log" 2>&1 || status=$?
grep '^soak: ' "$log" || tail -20 "$log"
if tests/java/find-jni-warnings.sh "$log" >"$build/soak/jni-warnings.txt"; then
  echo "soak: JNI check warnings:" >&2
  sort "$build/soak/jni-warnings.txt" | uniq -c | head -20 >&2
  status=1
fi
exit "$status"
