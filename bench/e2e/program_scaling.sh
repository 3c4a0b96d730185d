#!/usr/bin/env bash
# program_scaling.sh BIN WORK [HOST_MD]: the reference host with part
# programs of 1,000 to 1,000,000 lines (bench/e2e/program_shapes.sh):
# wall and CPU time and peak memory of `drova-host --check` for each, its
# memory per byte of program, and, from HOST_MD (bench_host_scaling's
# report), the CPU per line of running the same shape. Prints a markdown
# table; fails when a check misses its goal (1,000,000 lines in at most
# 10 s and 300 MB, at most 3 bytes of memory per byte of program).
set -euo pipefail
BIN=$1 WORK=$2 HOST_MD=${3:-}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$HERE/program_shapes.sh"
mkdir -p "$WORK"

# CPU per line of the run at SIZE entries, from the scaling table of
# bench_host_scaling: "–" when it is not there.
run_cpu() {
  local size=$1
  [[ -n $HOST_MD && -f $HOST_MD ]] || { echo "–"; return; }
  awk -v size="$size" -F'|' '
    /^\| operation \|/ {
      for (i = 2; i <= NF; ++i) { h = $i; gsub(/[ ,]|entries/, "", h); if (h == size) col = i }
    }
    col && /BM_Host_FeaturesOfQueuedMeasurements/ {
      v = $col; gsub(/ /, "", v); sub(/ns$/, "", v)
      if (v != "–" && v != "") { printf "%.1f µs", v / 1000; found = 1 }
      exit
    }
    END { if (!found) printf "–" }' "$HOST_MD"
}

# The host's own memory, without a program to speak of: what a program's
# memory per byte is counted above.
printf 'init\n' >"$WORK/program-empty.prg"
/usr/bin/time -f '%M' -o "$WORK/time-empty.txt" "$BIN/drova-host" --check "$WORK/program-empty.prg" >/dev/null
base_kb=$(cat "$WORK/time-empty.txt")
echo "An empty program: $(awk -v kb="$base_kb" 'BEGIN { printf "%.1f", kb / 1024 }') MB, the host's own; the memory per program byte is counted above it."
echo

rc=0
echo "| lines | program | \`--check\` wall | \`--check\` CPU | peak memory | memory per program byte | run CPU per line | goal |"
echo "|---:|---:|---:|---:|---:|---:|---:|---|"
for lines in 1000 10000 100000 1000000; do
  program=$WORK/program-$lines.prg
  make_program "$lines" "$program"
  bytes=$(stat -c %s "$program")
  /usr/bin/time -f '%e %U %S %M' -o "$WORK/time-$lines.txt" "$BIN/drova-host" --check "$program" \
    >"$WORK/check-$lines.txt" 2>&1 || { echo "drova-host --check failed on $lines lines" >&2; rc=1; }
  read -r wall user sys kb <"$WORK/time-$lines.txt"
  verdict=$(awk -v lines="$lines" -v wall="$wall" -v kb="$kb" -v base="$base_kb" -v bytes="$bytes" 'BEGIN {
    per = (kb - base) * 1024 / bytes
    # Below 100,000 lines the program is smaller than the pages and heap
    # arenas the check touches anyway: shown, not held to the goal.
    if (lines < 100000) { print "shown"; exit }
    if (lines < 1000000) { print (per <= 3 ? "≤ 3 bytes a byte: met" : "≤ 3 bytes a byte: **missed**"); exit }
    ok = wall <= 10 && kb <= 300 * 1024 && per <= 3
    print "≤ 10 s, ≤ 300 MB, ≤ 3 bytes a byte: " (ok ? "met" : "**missed**") }')
  [[ $verdict == *missed* ]] && rc=1
  awk -v lines="$lines" -v bytes="$bytes" -v wall="$wall" -v cpu="$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" \
    -v kb="$kb" -v base="$base_kb" -v run="$(run_cpu "$lines")" -v verdict="$verdict" 'BEGIN {
    printf "| %d | %.2f MB | %.2f s | %.2f s | %.1f MB | %.2f | %s | %s |\n",
      lines, bytes / 1e6, wall, cpu, kb / 1024, (kb - base) * 1024 / bytes, run, verdict }'
done
exit $rc
