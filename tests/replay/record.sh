#!/usr/bin/env bash
# Records the golden dialogues: runs each dialogue of dialogues.sh against
# drova-sim and keeps the simulator's transcript as golden/NAME.txt.
#   tests/replay/record.sh BIN [NAME...]     (default: every dialogue)
# Re-record after a deliberate change of what the driver sends, and review
# the difference of the golden files like code.
set -u
BIN=$1
shift
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
. "$ROOT/tests/e2e/lib.sh"
. "$HERE/dialogues.sh"
trap 'stop_sim' EXIT
names=${*:-$DIALOGUES}
status=0
for name in $names; do
  e2e_tmp
  dialogue "$name" || exit 2
  printf '%s\n' "$PROGRAM" >"$E2E_TMP/p.prg"
  SIM_SCALE=$SIM_SCALE start_sim "${SIM_OPTS[@]}" || exit 1
  "$OPERATOR" &
  op=$!
  run_host "$E2E_TMP/p.prg" "${HOST_OPTS[@]}"
  host_status=$?
  if [ "$host_status" = "$HOST_STATUS" ]; then
    wait "$op"
    stop_sim
    # Times are kept for the reader; the replay uses them only after
    # operator lines.
    cp "$E2E_TMP/transcript.txt" "$HERE/golden/$name.txt"
    echo "recorded $name ($(grep -c ' < ' "$HERE/golden/$name.txt") lines from the driver)"
  else
    kill "$op" 2>/dev/null
    stop_sim
    echo "FAILED to record $name: $(cat "$E2E_TMP/host.err")" >&2
    status=1
  fi
  rm -rf "$E2E_TMP"
done
exit $status
