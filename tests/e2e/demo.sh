#!/usr/bin/env bash
# The demo: build natively (or use an existing build), start drova-sim on a
# free port, run samples/demo.prg through drova-host with libdrova.so, print
# the measurement table and where the report is, stop the simulator by its
# pid. Settings and trace go to a temporary store, never the user's own.
#   tests/e2e/demo.sh [BUILD_DIR]
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$ROOT/build}
if [ ! -x "$BUILD/bin/drova-host" ] || [ ! -x "$BUILD/bin/drova-sim" ] || [ ! -f "$BUILD/bin/libdrova.so" ]; then
  cmake -S "$ROOT" -B "$BUILD" >/dev/null
  cmake --build "$BUILD" -j"$(nproc)" --target drova-host drova-sim drova >/dev/null
fi
BIN=$BUILD/bin
. "$ROOT/tests/e2e/lib.sh"
e2e_tmp
trap 'stop_sim' EXIT
SIM_SCALE=${SIM_SCALE:-10}
start_sim
echo "drova-sim runs on 127.0.0.1:$SIM_PORT (pid $SIM_PID)"
store="$E2E_TMP/store.ini"
status=0
DROVA_REGISTRY="$store" "$BIN/drova-host" --store "$store" --set "TcpipPort=$SIM_PORT" \
  --set DebugLog=TRUE --set "DebugFile=$E2E_TMP/debug.txt" --report "$E2E_TMP/report" \
  "$ROOT/samples/demo.prg" | grep -v '^readout' || status=$?
stop_sim
echo
echo "report:     $E2E_TMP/report/report.csv and report.svg"
echo "transcript: $E2E_TMP/transcript.txt"
echo "settings:   $store"
echo "trace:      $E2E_TMP/debug.txt"
exit "$status"
