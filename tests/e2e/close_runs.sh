#!/usr/bin/env bash
# The end of a connection, over many runs: each run starts the simulator,
# runs a short program that ends with the driver's close while the readout
# poll keeps replies coming, and checks the simulator's transcript: the
# controller received "CF" and saw the host end the connection in order
# (never "host reset the connection").
#   close_runs.sh RUNS BIN [HOST_CMD...]
# Prints "close runs: N, CF received: C, orderly ends: O, resets: R" and
# fails unless C = O = N and R = 0.
set -u
RUNS=$1
BIN=$2
shift 2
if [ $# -gt 0 ]; then HOST_CMD="$*"; fi
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh"
trap 'stop_sim' EXIT

cf=0 orderly=0 resets=0 kept=""
for run in $(seq "$RUNS"); do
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
  t=$E2E_TMP/transcript.txt
  ok=1
  if grep -q '< CF$' "$t"; then cf=$((cf + 1)); else ok=0; fi
  if grep -q '# host closed the connection' "$t"; then orderly=$((orderly + 1)); else ok=0; fi
  if grep -q '# host reset the connection' "$t"; then resets=$((resets + 1)); ok=0; fi
  if [ $ok = 1 ]; then rm -rf "$E2E_TMP"; else kept="$kept $E2E_TMP"; fi
  if [ -n "${E2E_STORE_KEY:-}" ]; then
    wine reg delete "HKEY_CURRENT_USER\\$E2E_STORE_KEY" /f >/dev/null 2>&1 || true
  fi
done
echo "close runs: $RUNS, CF received: $cf, orderly ends: $orderly, resets: $resets"
[ -z "$kept" ] || echo "kept for a look:$kept"
[ "$cf" = "$RUNS" ] && [ "$orderly" = "$RUNS" ] && [ "$resets" = 0 ]
