#!/usr/bin/env bash
# Soak: a long part program (COUNT rounds of a move and a touch point on the
# part's top face, clear of the bore and the sphere, and a read every tenth
# round) through drova-host and the driver library against drova-sim at a high time scale, with the host's
# resident memory (VmRSS) and open file descriptors sampled twice a second.
#   tests/soak/soak.sh COUNT BIN [SAMPLES_CSV]
# Passes when every request completed, the descriptor count never changed
# after start-up, and the memory after the first tenth of the run grew by
# no more than what the host keeps by design: every request object for the
# life of the run (so a late callback never lands on freed memory) and every
# measured point for the report, at most kPerRequestBytes a request, plus
# allocator slack (kSlackKiB). The driver's own lists must not grow at all.
# Natively only: the memory of a Wine process says little about the driver.
set -u
COUNT=${1:-100}
BIN=$2
SAMPLES=${3:-}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../e2e/lib.sh"
e2e_tmp
trap 'stop_sim; [ -n "${host_pid:-}" ] && kill "$host_pid" 2>/dev/null' EXIT
kPerRequestBytes=1024
kSlackKiB=4096

{
  echo 'units mm
tip T1 number 1 diameter 2.0 angles 0 0
probe PROBE1 tips T1
init'
  for ((i = 0; i < COUNT; i++)); do
    x=$((90 + (i * 7) % 40))
    y=$((10 + (i * 13) % 130))
    echo "move $x $y 10"
    echo "measure $x $y 0 0 0 1"
    ((i % 10 == 9)) && echo "read"
  done
} >"$E2E_TMP/soak.prg"
requests=$((COUNT * 2 + COUNT / 10))

SIM_SCALE=1000 start_sim --noise 0.0005 || exit 1
store=$E2E_TMP/store.ini
# A small quarantine, so a sanitizer build's memory shows the program's own
# use and not freed blocks held back for checking.
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}:quarantine_size_mb=1 DROVA_REGISTRY="$store" \
  "$BIN/drova-host" --store "$store" --set "TcpipPort=$SIM_PORT" --set TcpipIPAddress=127.0.0.1 \
  --deadline 30 --json "$E2E_TMP/soak.prg" >"$E2E_TMP/host.json" 2>"$E2E_TMP/host.err" &
host_pid=$!
start=$(date +%s.%N)
echo "seconds,completed,rss_kib,fds" >"$E2E_TMP/samples.csv"
while kill -0 "$host_pid" 2>/dev/null; do
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$host_pid/status" 2>/dev/null)
  fds=$(ls "/proc/$host_pid/fd" 2>/dev/null | wc -l)
  done_n=$(grep -c '"event":"complete"' "$E2E_TMP/host.json")
  [ -n "$rss" ] && echo "$(echo "$(date +%s.%N) - $start" | bc),$done_n,$rss,$fds" >>"$E2E_TMP/samples.csv"
  sleep 0.5
done
wait "$host_pid"
status=$?
host_pid=
stop_sim
elapsed=$(echo "$(date +%s.%N) - $start" | bc)
[ -n "$SAMPLES" ] && cp "$E2E_TMP/samples.csv" "$SAMPLES"
((status == 0)) || fail "the host failed after $(grep -c '"event":"complete"' "$E2E_TMP/host.json") requests"
completed=$(grep -c '"event":"complete"' "$E2E_TMP/host.json")
((completed == requests)) || fail "$completed of $requests requests completed"
refuse_json '"event":"error"'
expect_json "\"event\":\"report\",\"count\":$COUNT,\"measured\":$COUNT"

# Baseline: the first sample once a tenth of the requests has completed
# (start-up, the first allocations and the report's first records are in).
awk -F, -v tenth=$((requests / 10)) -v count="$COUNT" -v per="$kPerRequestBytes" -v slack="$kSlackKiB" \
    -v requests="$requests" -v elapsed="$elapsed" '
  NR == 1 { next }
  fds0 == "" && $2 >= 1 { fds0 = $4 }
  base == "" && $2 >= tenth { base = $3; base_done = $2 }
  { if ($3 > max) max = $3; last = $3; last_done = $2; if (fds0 != "" && $4 != fds0) fdbad = $4; if ($4 > fdmax) fdmax = $4 }
  END {
    if (base == "") { print "soak: too few samples"; exit 1 }
    allowed = slack + (last_done - base_done) * per / 1024
    printf "soak: %d requests (%d touch points) in %.0f s; RSS %d KiB at %d requests, %d KiB at the end, %d KiB at most (growth %d KiB, allowed %d); descriptors %d, at most %d\n",
      requests, count, elapsed, base, base_done, last, max, max - base, allowed, fds0, fdmax
    if (fdbad != "") { print "soak: the descriptor count changed from " fds0 " to " fdbad; exit 1 }
    if (max - base > allowed) { print "soak: memory grew beyond what the host keeps"; exit 1 }
  }' "$E2E_TMP/samples.csv" || fail "soak limits exceeded"
rm -rf "$E2E_TMP"
echo "PASS soak $COUNT"
