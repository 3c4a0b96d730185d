#!/usr/bin/env bash
# Replays one golden dialogue: drova-sim --replay golden/NAME.txt plays the
# controller's side, the host runs the same program with the driver, and the
# replay's verdict decides. Usage: replay.sh NAME BIN [HOST_CMD...]
# GOLDEN_DIR names another folder of golden files.
set -u
NAME=$1
BIN=$2
shift 2
if [ $# -gt 0 ]; then HOST_CMD="$*"; fi
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
. "$ROOT/tests/e2e/lib.sh"
. "$HERE/dialogues.sh"
e2e_tmp
trap 'e2e_cleanup' EXIT
dialogue "$NAME" || exit 2
GOLDEN=${GOLDEN_DIR:-$HERE/golden}/$NAME.txt
[ -f "$GOLDEN" ] || { echo "no golden file $GOLDEN (tests/replay/record.sh records it)" >&2; exit 1; }
printf '%s\n' "$PROGRAM" >"$E2E_TMP/p.prg"

"$BIN/drova-sim" --port 0 --replay "$GOLDEN" --replay-idle 20 --transcript "$E2E_TMP/transcript.txt" \
  >"$E2E_TMP/sim.out" 2>"$E2E_TMP/sim.err" </dev/null &
SIM_PID=$!
for _ in $(seq 100); do
  grep -q "ready on" "$E2E_TMP/sim.out" 2>/dev/null && break
  sleep 0.05
done
SIM_PORT=$(sed -n 's/.*ready on [0-9.]*:\([0-9]*\) .*/\1/p' "$E2E_TMP/sim.out")
[ -n "$SIM_PORT" ] || { cat "$E2E_TMP/sim.err" >&2; exit 1; }
run_host "$E2E_TMP/p.prg" "${HOST_OPTS[@]}"
host_status=$?
wait "$SIM_PID"
replay_status=$?
SIM_PID=
cat "$E2E_TMP/sim.err"
if [ "$replay_status" != 0 ]; then
  echo "--- host errors" >&2
  cat "$E2E_TMP/host.err" >&2
  echo "FAIL $NAME: the driver's lines differ from the recording" >&2
  exit 1
fi
# The host must end as it did when the dialogue was recorded (status 1
# where a request of the dialogue fails).
if [ "$host_status" != "$HOST_STATUS" ]; then
  echo "FAIL $NAME: the host ended with status $host_status, not $HOST_STATUS, against the replay: $(cat "$E2E_TMP/host.err")" >&2
  exit 1
fi
# The replayed dialogue keeps the driver to its turn like every live one.
if ! "$BIN/drova-sim" --check-transcript "$E2E_TMP/transcript.txt" >"$E2E_TMP/check.out" 2>&1; then
  cat "$E2E_TMP/check.out" >&2
  echo "FAIL $NAME: the replayed dialogue breaks the turn rules" >&2
  exit 1
fi
E2E_PASSED=1
echo "PASS $NAME"
