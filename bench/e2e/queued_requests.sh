#!/usr/bin/env bash
# Many queued requests end to end: drova-host with the driver library
# against drova-sim at a high time scale, a program of N measurements of
# one point issued without waiting ("&measure") and then waited for
# ("sync"). The host's --deadline is the time each request may take, so
# the run passes with a deadline far below the time of the whole batch.
#
#   queued_requests.sh NATIVE_BIN [N] [DEADLINE_S]    (default 1000, 5)
#
# Prints one Markdown table row: N, the deadline, the host's clock, the
# wall time of the batch (from the first measurement line the simulator
# received to the last), the wall time per request, the lines the driver
# wrote per request, the batch's wall time over its floor (the driver's
# mandated pauses), the host's peak memory and the machine's load (uptime)
# at the end. Exit status 1 when the run fails, not every measurement was
# reported or the batch took less than its floor (a pause left out). The
# run's files go to $E2E_WORK (default: a new folder under ${TMPDIR:-/tmp}).
# Environment: DROVA_E2E_SCALE (simulator time scale, default 1000000);
# DROVA_E2E_HOST_WARP=K runs the host's clock K times as fast
# (libdrova-time-warp.so beside the programs, loaded first into the host):
# the driver still pauses 50 ms on its clock for every line and the
# deadline still counts on it, but the machine's time for 100,000 requests
# is 8.4 / K hours. The simulator keeps its own clock.
set -u
NATIVE_BIN=${1:?usage: queued_requests.sh NATIVE_BIN [N] [DEADLINE_S]}
N=${2:-1000}
DEADLINE=${3:-5}
SCALE=${DROVA_E2E_SCALE:-1000000}
WARP=${DROVA_E2E_HOST_WARP:-1}
[[ $N =~ ^[1-9][0-9]*$ && $N -ge 2 ]] || { echo "queued_requests.sh: N must be a whole number from 2" >&2; exit 2; }
[[ $WARP =~ ^[1-9][0-9]*$ && $WARP -le 1000 ]] ||
  { echo "queued_requests.sh: DROVA_E2E_HOST_WARP must be a whole number from 1 to 1000" >&2; exit 2; }
WORK=${E2E_WORK:-$(mktemp -d "${TMPDIR:-/tmp}/drova-queued.XXXXXX")}
mkdir -p "$WORK"

# The host's start: with its clock warped, the warp library first (the
# sanitizers' runtime then is not the first library, which it accepts when
# told); with /usr/bin/time, its peak memory.
host_start=(env)
if ((WARP > 1)); then
  warp_lib=$NATIVE_BIN/libdrova-time-warp.so
  [[ -f $warp_lib ]] || { echo "queued_requests.sh: $warp_lib was not built" >&2; exit 2; }
  host_start+=(DROVA_TIME_WARP="$WARP" LD_PRELOAD="$warp_lib"
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0")
fi
[[ -x /usr/bin/time ]] && host_start=(/usr/bin/time -f %M -o "$WORK/host.rss" "${host_start[@]}")

# The simulator (strict: a line out of turn ends the run) on a free port.
. "$(cd "$(dirname "${BASH_SOURCE[0]}")/../../tests/e2e" && pwd)/lib.sh"
BIN=$NATIVE_BIN E2E_TMP=$WORK SIM_SCALE=$SCALE
trap stop_sim EXIT
start_sim || exit 1

# One point of the built-in part's top face (Z 0), clear of the bore and
# the sphere; each measurement retracts to where the next one starts.
awk -v n="$N" 'BEGIN {
  print "units mm"
  print "tip T1 number 1 diameter 2.0 angles 0 0"
  print "probe PROBE1 tips T1"
  print "init"
  print "move 20 20 10"
  for (k = 0; k < n; ++k) print "&measure 20 20 0 0 0 1"
  print "sync"
  print "close"
}' >"$WORK/program.prg"

rc=0
"${host_start[@]}" "$NATIVE_BIN/drova-host" --store "$WORK/store.ini" --set "TcpipPort=$SIM_PORT" \
  --set TcpipIPAddress=127.0.0.1 --set TCPOpenDelay=500 --set DebugLog=FALSE \
  --set DebugWindow=FALSE --box-dwell 0 --deadline "$DEADLINE" --json --quiet \
  "$WORK/program.prg" >"$WORK/host.json" 2>"$WORK/host.err" </dev/null || rc=$?
stop_sim
if ((rc != 0)); then
  echo "queued_requests.sh: drova-host ended with status $rc:" >&2
  tail -n 5 "$WORK/host.err" >&2
  exit 1
fi
measured=$(grep '"event":"complete"' "$WORK/host.json" | grep -c '"request":"measure"')
if ((measured != N)); then
  echo "queued_requests.sh: $measured of $N measurements reported" >&2
  exit 1
fi
# The batch's steady pace, from the simulator's transcript (seconds,
# direction, line): from the first measurement line received to the last,
# n - 1 requests, each with the lines between them. Its floor is the
# driver's pause of 50 ms for every line it writes through its queue (all
# but "SYMovesComplete" and "CF") and for every line it receives, on the
# host's clock: 50 / K ms of the machine's.
rss=–
[[ -s $WORK/host.rss ]] && rss="$(awk '{ printf "%.1f MB", $1 / 1024 }' "$WORK/host.rss")"
clock=real
((WARP > 1)) && clock="$WARP × faster"
awk -v n="$N" -v deadline="$DEADLINE" -v warp="$WARP" -v clock="$clock" -v rss="$rss" \
  -v load="$(uptime | sed 's/.*load average: //')" '
  $2 == "<" && $3 ~ /^MM/ {
    if (!mm) first = $1
    last = $1; ++mm; lines_at_last = lines; paused_at_last = paused
  }
  mm > 0 && $2 == "<" { ++lines; if ($3 != "SYMovesComplete" && $3 != "CF") ++paused }
  mm > 0 && $2 == ">" { ++paused }
  END {
    if (mm != n) { printf "queued_requests.sh: %d of %d measurement lines received\n", mm, n > "/dev/stderr"; exit 1 }
    span = last - first
    ratio = span / (paused_at_last * 0.05 / warp)
    if (ratio < 1) { printf "queued_requests.sh: the batch took %.3f of its floor: a pause was left out\n", ratio > "/dev/stderr"; exit 1 }
    printf "| %d | %g s | %s | %.1f s | %.2f ms | %.1f | %.3f | %s | %s |\n", n, deadline, clock, span,
      span / (n - 1) * 1000, lines_at_last / (n - 1), ratio, rss, load
  }' "$WORK/transcript.txt"
