#!/usr/bin/env bash
# The replay must catch a change on the wire: the moves dialogue with one
# command line altered, one removed and one added (as if the driver had
# changed) is replayed; each time the replay must fail and name the first
# difference. Usage: mismatch.sh BIN [HOST_CMD...]
set -u
BIN=$1
shift
HERE=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/drova-mismatch.XXXXXX")
trap 'rm -rf "$work"' EXIT
# sed edit of the recording | what the replay's verdict must say
cases=(
  's/ < MZX10.000000Y20.000000Z30.000000P5T600$/ < MZX10.000000Y20.000000Z31.000000P5T600/|expected "MZX10.000000Y20.000000Z31.000000P5T600" (trace line 34), the driver sent "MZX10.000000Y20.000000Z30.000000P5T600"'
  '/ < MS20.000000$/d|expected "PositionOnSphere(C 15.00000000 30.00000000 35.00000000 P 15.00000000 35.00000000 35.00000000 R 0)" (trace line 39), the driver sent "MS20.000000"'
  's/^\( *[0-9.]*\) < SYMovesCirDone$/\1 < SYMovesCirDone\n\1 > MovesCirDone\n\1 < EXTRA/|expected "EXTRA" (trace line 44), the driver sent "MS100.000000"'
)
mkdir -p "$work/golden"
n=0
for c in "${cases[@]}"; do
  n=$((n + 1))
  edit=${c%%|*}
  want=${c#*|}
  sed "$edit" "$HERE/golden/moves.txt" >"$work/golden/moves.txt"
  cmp -s "$work/golden/moves.txt" "$HERE/golden/moves.txt" && { echo "FAIL case $n: the edit changed nothing"; exit 1; }
  if GOLDEN_DIR=$work/golden bash "$HERE/replay.sh" moves "$BIN" "$@" >"$work/out.txt" 2>&1; then
    echo "FAIL case $n: the replay accepted an altered dialogue"
    exit 1
  fi
  grep -qF "first difference" "$work/out.txt" && grep -qF -- "$want" "$work/out.txt" ||
    { echo "FAIL case $n: the verdict does not say: $want"; cat "$work/out.txt"; exit 1; }
done
echo "PASS mismatch"
