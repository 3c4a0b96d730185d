#!/usr/bin/env bash
# The demo: build natively (or use an existing build), start drova-sim on a
# free port, run samples/demo.prg through drova-host with libdrova.so, print
# the measurement table and where the report is, stop the simulator by its
# pid. Settings and trace go to a temporary store, never the user's own.
#   tests/e2e/demo.sh [BUILD_DIR]
# The simulator runs strict: it ends the run at the first line the driver
# sends out of turn (see sim/turn_checker.h). The demo ends with its checks:
# every point measured within the simulator's noise, the fitted features as
# the simulator's part has them, the transcript keeps the strict rules and
# every command line of the driver was answered, no
# reply the driver did not recognise, and the driver idle when closed.
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
# The build: the argument, else the one ./run names (DROVA_BUILD_DIR), else build/.
BUILD=${1:-${DROVA_BUILD_DIR:-$ROOT/build}}
if [ ! -x "$BUILD/bin/drova-host" ] || [ ! -x "$BUILD/bin/drova-sim" ] || [ ! -f "$BUILD/bin/libdrova.so" ]; then
  cmake -S "$ROOT" -B "$BUILD" >/dev/null
  cmake --build "$BUILD" -j"$(nproc)" --target drova-host drova-sim drova >/dev/null
fi
BIN=$BUILD/bin
. "$ROOT/tests/e2e/lib.sh"
e2e_tmp
trap 'stop_sim' EXIT
SIM_SCALE=${SIM_SCALE:-10}
# The machine starts unhomed: the start-up homes it (the host answers the
# homing question with OK).
start_sim --unhomed
echo "drova-sim runs on 127.0.0.1:$SIM_PORT (pid $SIM_PID)"
store="$E2E_TMP/store.ini"
status=0
DROVA_REGISTRY="$store" "$BIN/drova-host" --store "$store" --set "TcpipPort=$SIM_PORT" \
  --set DebugLog=TRUE --set "DebugFile=$E2E_TMP/debug.txt" --report "$E2E_TMP/report" \
  "$ROOT/samples/demo.prg" >"$E2E_TMP/host.txt" || status=$?
stop_sim
grep -v '^readout' "$E2E_TMP/host.txt" || true
echo
echo "report:     $E2E_TMP/report/report.csv and report.svg"
echo "transcript: $E2E_TMP/transcript.txt"
echo "settings:   $store"
echo "trace:      $E2E_TMP/debug.txt"
echo

# The checks: every point measured within the simulator's noise (default
# standard deviation 0.0005 mm; six of them allowed), every command line of
# the driver answered and sent in turn, no reply the driver did not
# recognise, and the driver idle when it was closed (its last line is the
# close, "CF").
problems=()
((status == 0)) || problems+=("drova-host ended with status $status")
csv=$E2E_TMP/report/report.csv
if [ -f "$csv" ]; then
  bad=$(awk -F, 'NR > 1 && ($10 == "" || $13 == "" || $13 > 0.003 || $13 < -0.003) { print $1 }' "$csv")
  [ -z "$bad" ] || problems+=("points not measured or outside the noise: $bad")
  [ "$(awk 'END { print NR - 1 }' "$csv")" -gt 0 ] || problems+=("the report lists no points")
else
  problems+=("no report was written")
fi
# The features against the simulator's true part: the top plane at Z 0
# facing +Z, the bore at X 60 Y 75 with diameter 40, the sphere at X 150
# Y 75 Z 20 with radius 15 (within the noise: a few micrometres).
features=$E2E_TMP/report/features.csv
if [ -f "$features" ]; then
  bad=$(awk -F, '
    function off(v, want, tol) { d = v - want; return d < -tol || d > tol }
    $1 == "top" { seen++; if ($4 != "ok" || off($8, 0, 0.003) || off($11, 1, 0.0001)) print "top plane: " $0 }
    $1 == "bore" { seen++; if ($4 != "ok" || off($6, 60, 0.003) || off($7, 75, 0.003) || off($12, 40, 0.006) || off($11 < 0 ? -$11 : $11, 1, 0.0001)) print "bore: " $0 }
    $1 == "sphere" { seen++; if ($4 != "ok" || off($6, 150, 0.005) || off($7, 75, 0.005) || off($8, 20, 0.005) || off($13, 15, 0.003)) print "sphere: " $0 }
    END { if (seen != 3) print "features.csv lists " seen + 0 " of the 3 features" }' "$features")
  [ -z "$bad" ] || problems+=("features differ from the part: $bad")
else
  problems+=("no feature report was written")
fi
grep -Eq '^([0-9]+) of \1 points measured' "$E2E_TMP/host.txt" ||
  problems+=("the table does not show every point measured")
! grep -q -e 'does not recognise' -e 'unrecognised controller replies' "$E2E_TMP/host.txt" ||
  problems+=("the host was told of a reply the driver did not recognise")
unanswered=$("$BIN/drova-sim" --check-transcript "$E2E_TMP/transcript.txt") ||
  problems+=("transcript: $unanswered")
last=$(sed -n 's/^ *[0-9.]* < //p' "$E2E_TMP/transcript.txt" | tail -1)
[ "$last" = "CF" ] || problems+=("the driver's last line is '$last', not the close")
if ((${#problems[@]})); then
  printf 'demo check FAILED: %s\n' "${problems[@]}"
  exit 1
fi
echo "demo check: every point measured within the noise, the top plane, bore and sphere as the part has them, every command sent in turn and answered, driver idle at the end"
