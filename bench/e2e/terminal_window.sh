#!/usr/bin/env bash
# What the terminal window costs under Wine: the demo program through
# drova-host.exe and DROVA.dll against the native simulator, run in turns
# with the window closed and open (DebugWindow). For each run the wall time
# of the host process and the session: from the connection to its end, as
# the simulator's transcript has them. Needs a display (DISPLAY, for
# example from xvfb-run).
#
#   terminal_window.sh NATIVE_BIN WINDOWS_BIN [ROUNDS]
#
# Writes a Markdown table to standard output; exit status 1 when a run
# fails or the window costs more than 10 % of the median session. The wall
# time is shown beside it: on a display without a window manager (Xvfb) Wine
# waits 2 s for one when a shown window is hidden or destroyed, which the
# host's exit does once.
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
closed=() open=() closed_s=() open_s=()
for round in $(seq "$ROUNDS"); do
  for window in FALSE TRUE; do
    start_sim || exit 1
    t0=$(now_ms)
    run_host "$(host_path "$ROOT/samples/demo.prg")" --set "DebugWindow=$window" --set DebugTitle=Interface ||
      fail "round $round, window $window: the host failed"
    t1=$(now_ms)
    stop_sim
    grep -q '"event":"report"' "$E2E_TMP/host.json" || fail "round $round: no report"
    session=$(awk '/# host connected/ { a = $1 } /# host closed the connection/ { b = $1 }
                   END { printf "%d", (b - a) * 1000 }' "$E2E_TMP/transcript.txt")
    if [ $window = TRUE ]; then
      open+=($((t1 - t0)))
      open_s+=("$session")
    else
      closed+=($((t1 - t0)))
      closed_s+=("$session")
    fi
  done
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
mc=$(median "${closed[@]}")
mo=$(median "${open[@]}")
sc=$(median "${closed_s[@]}")
so=$(median "${open_s[@]}")
echo "| Demo program under Wine | Runs | Median session | Median wall time | Sessions (ms) | Wall times (ms) |"
echo "|---|---:|---:|---:|---|---|"
echo "| terminal window closed | $ROUNDS | $sc ms | $mc ms | ${closed_s[*]} | ${closed[*]} |"
echo "| terminal window open | $ROUNDS | $so ms | $mo ms | ${open_s[*]} | ${open[*]} |"
awk -v c="$sc" -v o="$so" -v cw="$mc" -v ow="$mo" 'BEGIN {
  r = o / c
  printf "\nWindow open / closed: session %.3f (target at most 1.10), wall time %.3f\n", r, ow / cw
  exit !(r <= 1.10) }'
rc=$?
E2E_PASSED=1
exit $rc
