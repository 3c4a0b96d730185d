#!/usr/bin/env bash
# What the terminal window costs under Wine: the demo program through
# drova-host.exe and DROVA.dll against the native simulator, run in turns
# with the window closed and open (DebugWindow), wall time of each host run.
# Needs a display (DISPLAY, for example from xvfb-run).
#
#   terminal_window.sh NATIVE_BIN WINDOWS_BIN [ROUNDS]
#
# Writes a Markdown table to standard output; exit status 1 when a run
# fails or the window costs more than 10 % of the median wall time.
set -u
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BIN=${1:?usage: terminal_window.sh NATIVE_BIN WINDOWS_BIN [ROUNDS]}
WINBIN=${2:?usage: terminal_window.sh NATIVE_BIN WINDOWS_BIN [ROUNDS]}
ROUNDS=${3:-3}
. "$ROOT/tests/e2e/lib.sh"
e2e_tmp
E2E_STORE_KEY='Software\DrovaBenchTerminal'
trap 'e2e_cleanup' EXIT
HOST_CMD="wine $WINBIN/drova-host.exe"
: >"$E2E_TMP/host.json"

now_ms() { date +%s%3N; }
closed=() open=()
for round in $(seq "$ROUNDS"); do
  for window in FALSE TRUE; do
    start_sim || exit 1
    t0=$(now_ms)
    run_host "$(host_path "$ROOT/samples/demo.prg")" --set "DebugWindow=$window" --set DebugTitle=Interface ||
      fail "round $round, window $window: the host failed"
    t1=$(now_ms)
    stop_sim
    grep -q '"event":"report"' "$E2E_TMP/host.json" || fail "round $round: no report"
    if [ $window = TRUE ]; then open+=($((t1 - t0))); else closed+=($((t1 - t0))); fi
  done
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
mc=$(median "${closed[@]}")
mo=$(median "${open[@]}")
echo "| Demo program under Wine | Runs | Median wall time | Each run (ms) |"
echo "|---|---:|---:|---|"
echo "| terminal window closed | $ROUNDS | $mc ms | ${closed[*]} |"
echo "| terminal window open | $ROUNDS | $mo ms | ${open[*]} |"
awk -v c="$mc" -v o="$mo" 'BEGIN { r = o / c; printf "\nWindow open / closed: %.3f (target at most 1.10)\n", r; exit !(r <= 1.10) }'
rc=$?
E2E_PASSED=1
exit $rc
