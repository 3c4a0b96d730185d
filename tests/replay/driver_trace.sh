#!/usr/bin/env bash
# Replay from the driver's own trace: runs the measure dialogue against the
# simulator with the driver's trace on (DebugLog, DebugFile), then replays
# that trace file and requires the driver to send the same lines again. This
# is how a trace sent in from a real controller is replayed.
# Usage: driver_trace.sh BIN
set -u
BIN=$1
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
. "$ROOT/tests/e2e/lib.sh"
. "$HERE/dialogues.sh"
e2e_tmp
trap 'e2e_cleanup' EXIT
dialogue measure
printf '%s\n' "$PROGRAM" >"$E2E_TMP/p.prg"
start_sim || exit 1
run_host "$E2E_TMP/p.prg" "${HOST_OPTS[@]}" --set DebugLog=TRUE --set "DebugFile=$E2E_TMP/trace.txt" ||
  fail "the recording run failed"
stop_sim
grep -q '>>>MMX20.000000Y20.000000Z1.000000' "$E2E_TMP/trace.txt" || fail "the driver's trace lacks the probing line"

rm -f "$E2E_TMP/store.ini"
# The host ends every run with the driver's close, whose "CF" the driver
# writes without a trace line: the recording ends with it.
printf 'CMM=CMM1 1>>>CF\n' >>"$E2E_TMP/trace.txt"
"$BIN/drova-sim" --port 0 --replay "$E2E_TMP/trace.txt" --replay-idle 20 >"$E2E_TMP/sim.out" 2>"$E2E_TMP/sim.err" </dev/null &
SIM_PID=$!
for _ in $(seq 100); do
  grep -q "ready on" "$E2E_TMP/sim.out" 2>/dev/null && break
  sleep 0.05
done
SIM_PORT=$(sed -n 's/.*ready on [0-9.]*:\([0-9]*\) .*/\1/p' "$E2E_TMP/sim.out")
run_host "$E2E_TMP/p.prg" "${HOST_OPTS[@]}" --set DebugLog=TRUE --set "DebugFile=$E2E_TMP/trace2.txt"
host_status=$?
wait "$SIM_PID"
replay_status=$?
SIM_PID=
cat "$E2E_TMP/sim.err"
((replay_status == 0)) || fail "the replay of the driver's trace found a difference"
((host_status == 0)) || fail "the host failed against the replay"
grep -Eq 'all ([2-9][0-9]|[1-9][0-9][0-9]) lines matched' "$E2E_TMP/sim.err" || fail "the replay compared too few lines"
E2E_PASSED=1
echo "PASS driver_trace"
