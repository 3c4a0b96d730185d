#!/usr/bin/env bash
# The end of a connection, over many runs: each run starts the simulator,
# runs a short program that ends with the driver's close while the readout
# poll keeps replies coming, and checks the simulator's transcript: the
# controller received "CF" and saw the host end the connection in order
# (never "host reset the connection").
#   close_runs.sh RUNS BIN [HOST_CMD...]
# Prints "close runs: N, CF received: C, orderly ends: O, resets: R" and
# fails unless C = O = N and R = 0. CLOSE_PARALLEL runs (4 unless given) go
# at a time, each with its own simulator, folder and store: most of a run
# is waiting for the start-up. The benchmark runs them one at a time.
set -u
RUNS=$1
BIN=$2
shift 2
if [ $# -gt 0 ]; then HOST_CMD="$*"; fi
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh"
PARALLEL=${CLOSE_PARALLEL:-4}
STORE_KEY=${E2E_STORE_KEY:-}
RESULTS=$(mktemp -d "${TMPDIR:-/tmp}/drova-close.XXXXXX")
trap 'stop_sim' EXIT

# one_run N: one run; writes "cf orderly reset folder" to $RESULTS/N.
one_run() {
  local run=$1
  trap 'stop_sim' EXIT
  # Runs side by side must not share a store key.
  if [ -n "$STORE_KEY" ]; then E2E_STORE_KEY="${STORE_KEY}_$run"; fi
  e2e_tmp
  : >"$E2E_TMP/host.json"
  printf 'units mm\ntip T1 number 1 diameter 2.0 angles 0 0\nprobe PROBE1 tips T1\ninit\nclose\n' \
    >"$E2E_TMP/p.prg"
  start_sim || exit 1
  run_host "$(host_path "$E2E_TMP/p.prg")" || fail "run $run: host failed"
  # The simulator logs the end once it has read it; give it a moment.
  for _ in $(seq 100); do
    grep -q '# host \(closed\|reset\) the connection' "$E2E_TMP/transcript.txt" && break
    sleep 0.02
  done
  stop_sim
  local t=$E2E_TMP/transcript.txt cf=0 orderly=0 reset=0
  grep -q '< CF$' "$t" && cf=1
  grep -q '# host closed the connection' "$t" && orderly=1
  grep -q '# host reset the connection' "$t" && reset=1
  if [ $cf = 1 ] && [ $orderly = 1 ] && [ $reset = 0 ]; then rm -rf "$E2E_TMP"; fi
  if [ -n "${E2E_STORE_KEY:-}" ]; then
    wine reg delete "HKEY_CURRENT_USER\\$E2E_STORE_KEY" /f >/dev/null 2>&1 || true
  fi
  echo "$cf $orderly $reset $E2E_TMP" >"$RESULTS/$run"
}

for first in $(seq 1 "$PARALLEL" "$RUNS"); do
  for run in $(seq "$first" $((first + PARALLEL - 1))); do
    [ "$run" -le "$RUNS" ] || break
    (one_run "$run") &
  done
  wait
done

cf=0 orderly=0 resets=0 kept=""
for run in $(seq "$RUNS"); do
  if [ ! -f "$RESULTS/$run" ]; then
    kept="$kept (run $run did not finish)"
    continue
  fi
  read -r c o r folder <"$RESULTS/$run"
  cf=$((cf + c))
  orderly=$((orderly + o))
  resets=$((resets + r))
  if [ "$c" != 1 ] || [ "$o" != 1 ] || [ "$r" != 0 ]; then kept="$kept $folder"; fi
done
rm -rf "$RESULTS"
echo "close runs: $RUNS, CF received: $cf, orderly ends: $orderly, resets: $resets"
[ -z "$kept" ] || echo "kept for a look:$kept"
[ "$cf" = "$RUNS" ] && [ "$orderly" = "$RUNS" ] && [ "$resets" = 0 ]
