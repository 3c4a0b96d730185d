#!/usr/bin/env bash
# What the terminal window costs under Wine: the demo program through
# drova-host.exe and DROVA.dll against the native simulator, run in turns
# with the window closed, open, and open with Wine not waiting for a window
# manager. For each run the wall time of the host process and the session:
# from the connection to its end, as the simulator's transcript has them.
# Needs a display (DISPLAY, for example from xvfb-run).
#
#   terminal_window.sh NATIVE_BIN WINDOWS_BIN [ROUNDS]
#
# Writes a Markdown table to standard output; exit status 1 when a run
# fails, or when the window costs more than 10 % of the median session or of
# the median wall time on a desktop with a window manager.
#
# Wine's X11 driver hands a captioned window to the window manager, and
# before it unmaps such a window it waits, for at most 2 s, until the
# manager has taken it (the WM_STATE property). A display without a window
# manager (Xvfb) never answers, so the host's exit, which destroys the shown
# window, waits the full 2 s. A desktop with a window manager answers at
# once, and Windows has no such wait. The third kind of run models that
# desktop: the same host, copied under another name, for which Wine's
# per-program setting "Managed"="N" leaves the windows to Wine itself (no
# window manager to wait for); everything else is the same.
set -u
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BIN=${1:?usage: terminal_window.sh NATIVE_BIN WINDOWS_BIN [ROUNDS]}
WINBIN=${2:?usage: terminal_window.sh NATIVE_BIN WINDOWS_BIN [ROUNDS]}
ROUNDS=${3:-3}
. "$ROOT/tests/e2e/lib.sh"
e2e_tmp
E2E_STORE_KEY='Software\DrovaBenchTerminal'
UNMANAGED=drova-host-unmanaged.exe
UNMANAGED_KEY="HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\$UNMANAGED\\X11 Driver"
cleanup() {
  wine reg delete "HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\$UNMANAGED" /f >/dev/null 2>&1 || true
  e2e_cleanup
}
trap cleanup EXIT
mkdir -p "$E2E_TMP/unmanaged"
cp "$WINBIN/drova-host.exe" "$E2E_TMP/unmanaged/$UNMANAGED"
cp "$WINBIN/DROVA.dll" "$E2E_TMP/unmanaged/"
wine reg add "$UNMANAGED_KEY" /v Managed /d N /f >/dev/null 2>&1 ||
  fail "cannot set Wine's Managed setting for $UNMANAGED"
: >"$E2E_TMP/host.json"

now_ms() { date +%s%3N; }
declare -A wall session
kinds=(closed open unmanaged)
for round in $(seq "$ROUNDS"); do
  for kind in "${kinds[@]}"; do
    window=TRUE exe="$WINBIN/drova-host.exe"
    [ $kind = closed ] && window=FALSE
    [ $kind = unmanaged ] && exe="$E2E_TMP/unmanaged/$UNMANAGED"
    HOST_CMD="wine $exe"
    start_sim || exit 1
    t0=$(now_ms)
    run_host "$(host_path "$ROOT/samples/demo.prg")" --set "DebugWindow=$window" --set DebugTitle=Interface ||
      fail "round $round, $kind: the host failed"
    t1=$(now_ms)
    stop_sim
    grep -q '"event":"report"' "$E2E_TMP/host.json" || fail "round $round, $kind: no report"
    s=$(awk '/# host connected/ { a = $1 } /# host closed the connection/ { b = $1 }
             END { printf "%d", (b - a) * 1000 }' "$E2E_TMP/transcript.txt")
    wall[$kind]="${wall[$kind]:-} $((t1 - t0))"
    session[$kind]="${session[$kind]:-} $s"
  done
done
median() { printf '%s\n' $@ | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
spread() { printf '%s\n' $@ | sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print hi - lo }'; }
declare -A label=(
  [closed]="terminal window closed"
  [open]="terminal window open"
  [unmanaged]="terminal window open, Wine's Managed=N (no wait for a window manager)"
)
echo "| Demo program under Wine | Runs | Median session | Median wall time | Wall time spread | Sessions (ms) | Wall times (ms) |"
echo "|---|---:|---:|---:|---:|---|---|"
for kind in "${kinds[@]}"; do
  echo "| ${label[$kind]} | $ROUNDS | $(median ${session[$kind]}) ms | $(median ${wall[$kind]}) ms |" \
    "$(spread ${wall[$kind]}) ms |${session[$kind]} |${wall[$kind]} |"
done
awk -v c="$(median ${session[closed]})" -v o="$(median ${session[open]})" \
  -v u="$(median ${session[unmanaged]})" -v cw="$(median ${wall[closed]})" \
  -v ow="$(median ${wall[open]})" -v uw="$(median ${wall[unmanaged]})" 'BEGIN {
  printf "\nWindow open / closed: session %.3f (target at most 1.10), wall time %.3f\n", o / c, ow / cw
  printf "Open with Managed=N / closed: session %.3f, wall time %.3f (target at most 1.10)\n", u / c, uw / cw
  exit !(o / c <= 1.10 && u / c <= 1.10 && uw / cw <= 1.10) }'
rc=$?
E2E_PASSED=1
exit $rc
