#!/usr/bin/env bash
# Replays the kept fuzz inputs (seed corpora and kept crashes) with the replay tool of each
# given build tree and compares the printed store, bit for bit, with that of the first tree:
#   tools/compare-replay.sh <reference build dir> <build dir>...
# A cross tree runs its tool under its emulator (fuzz/replay-command.txt of the tree). Exit status 1 on any
# difference; the texts stay in <build dir>/replay/.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { echo "usage: $0 <reference build dir> <build dir>..." >&2; exit 2; }
targets=(fuzz_intake fuzz_clock fuzz_char_to_int fuzz_cipher fuzz_capture)

run_command_of() {
  cat "$1/fuzz/replay-command.txt"
}

replay() {
  local tree=$1 out command
  out=$tree/replay
  command=$(run_command_of "$tree")
  mkdir -p "$out"
  for target in "${targets[@]}"; do
    mapfile -t inputs < <(find fuzz/corpus/"$target" fuzz/regressions/"$target" -type f ! -name '.*' | sort)
    # shellcheck disable=SC2086
    $command "$target" "${inputs[@]}" >"$out/$target.txt"
  done
}

reference=$1
shift
replay "$reference"
status=0
for tree in "$@"; do
  replay "$tree"
  for target in "${targets[@]}"; do
    if cmp -s "$reference/replay/$target.txt" "$tree/replay/$target.txt"; then
      echo "$tree: $target replay identical to $reference ($(wc -l <"$tree/replay/$target.txt") lines)"
    else
      echo "$tree: $target replay DIFFERS from $reference:" >&2
      diff "$reference/replay/$target.txt" "$tree/replay/$target.txt" | head -20 >&2 || true
      status=1
    fi
  done
done
exit $status
