#!/usr/bin/env bash
# The one check for what -Xcheck:jni says, for every JVM launcher (the JVM suite, the soak, the
# demo): the VM reports a JNI misuse in its output without failing anything.
#   tests/java/find-jni-warnings.sh FILE...
# prints every warning or fatal error line of the files and, like grep, exits 0 when there is one,
# 1 when there is none.
set -uo pipefail
grep -a -h -E 'WARNING in native method|FATAL ERROR|[Ww][Aa][Rr][Nn].*JNI|JNI.*[Ww][Aa][Rr][Nn]' "$@"
status=$?
[ "$status" -le 1 ] && exit "$status"
echo "find-jni-warnings.sh: cannot read $*" >&2
exit 0  # a file that cannot be read is no proof of a clean run
