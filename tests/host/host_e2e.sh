#!/usr/bin/env bash
# End-to-end checks of drova-host itself: the operator's stop, the JSON
# events against their table, the approach defaults in an inch program, the
# program check and command line without a controller; and the machine's
# limits in the simulator (volume, collisions, the head's grid) with the
# driver's recovery after each.
# Usage: host_e2e.sh NAME BIN [HOST_CMD...]; JSON_CHECK names host_json_check.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../e2e/lib.sh"
e2e_scenario "$@"

HOST=${HOST_CMD:-"$BIN/drova-host"}
# run_status STATUS WHY [host options...]: runs the host on p.prg and
# requires its exit status.
run_status() {
  local want=$1 why=$2
  shift 2
  run_host "$E2E_TMP/p.prg" "$@"
  local got=$?
  [ "$got" = "$want" ] || fail "status $got, not $want, $why"
}

case "$NAME" in
  stop_on_interrupt)
    # Ctrl-C while the machine moves slowly: the host stops the machine
    # through the driver ("ZA"), closes it ("CF"), writes the report of the
    # point measured so far and ends with status 130.
    SIM_SCALE=1 start_sim || exit 1
    printf '%s\ninit\nmove 20 20 30\nmeasure 20 20 0 0 0 1 name top-1\nmove 180 130 30 speed 2\nmove 0 0 30\n' \
      "$PROBE_HEADER" | program
    store="${E2E_STORE_KEY:-$E2E_TMP/store.ini}"
    # exec: the background job is the host itself, so the signal reaches it.
    (exec env DROVA_REGISTRY="$store" $HOST --store "$store" --set "TcpipPort=$SIM_PORT" \
      --set TcpipIPAddress=127.0.0.1 --json --report "$(host_path "$E2E_TMP/report")" \
      "$(host_path "$E2E_TMP/p.prg")" >"$E2E_TMP/host.json" 2>"$E2E_TMP/host.err") &
    host=$!
    for _ in $(seq 300); do
      grep -q '< MZX180.000000Y130.000000' "$E2E_TMP/transcript.txt" 2>/dev/null && break
      sleep 0.1
    done
    expect_transcript '< MZX180.000000Y130.000000'
    sleep 0.3
    kill -INT "$host"
    wait "$host"
    status=$?
    [ "$status" = 130 ] || fail "status $status, not 130, after the interrupt"
    stop_sim
    # The stop comes before the close, and nothing is sent after the close.
    awk '/ < ZA$/ { za = NR } / < CF$/ { cf = NR } / < / { last = $0 }
         END { exit !(za && cf > za && last ~ / < CF$/) }' "$E2E_TMP/transcript.txt" ||
      fail "no ZA before the closing CF"
    refuse_transcript '< MZX0.000000Y0.000000'
    expect_json '"event":"stop"'
    expect_json '"event":"summary","status":130,"stopped":true'
    grep -q '^top-1,7,' "$E2E_TMP/report/report.csv" || fail "the partial report lacks top-1"
    grep -q '<svg' "$E2E_TMP/report/report.svg" || fail "no partial SVG report"
    ;;
  json_events)
    # One run that emits every event kind of a run; each line is checked
    # against the table of host_json_check. The operator's hand hit comes
    # with no request waiting for it: the host is told of it as a hit.
    start_sim --unhomed || exit 1
    printf '%s\ninit\nmove 20 20 30\nmeasure 20 20 0 0 0 1 name top-1\nmeasure 180 20 0 0 0 1 name top-2\nmeasure 100 130 0 0 0 1 name top-3\nfeature top plane top-* form-tol 0.01\nfeature edge line top-1\nreadhead\nread\ninmanual\ndccscan\ncustom 150\nmove 50 50 20\nwait 1500\nmove 20 20 100\nmeasure 20 20 80 0 0 1 name air\nwait 500\n' \
      "$PROBE_HEADER" | program
    when_json '"request":"move","line":17' "hit 50 50 20 0 0 -1"
    when_json '"event":"init"' "panel F1"
    run_status 1 "with a missed surface" --deadline 20 --report "$(host_path "$E2E_TMP/report")"
    problems=$("$JSON_CHECK" "$E2E_TMP/host.json" socket init complete hit readout message messagebox \
      error command flag note point feature report summary) || fail "JSON events: $problems"
    expect_json '"event":"feature","name":"edge","kind":"line","line":11,"status":"underdetermined"'
    expect_json '"event":"summary","status":1,"stopped":false,"error":null,"failed":\[{"line":11,"request":"feature".*{"line":20,"request":"measure"'
    ;;
  inch_defaults)
    # The approach defaults are millimetres whatever the program's unit: an
    # inch program sends the same speeds and distances as a millimetre one.
    start_sim || exit 1
    printf 'units inch\ntip T1 number 1 diameter 0.08\ninit\nmove 0.8 0.8 1.2\nmeasure 0.8 0.8 0 0 0 1\n' | program
    run_host "$E2E_TMP/p.prg" || fail "host failed"
    expect_transcript '< SS6.000000'
    expect_transcript '< PS5.000000'
    expect_transcript '< MS100.000000'
    expect_transcript '< MZX20.320000Y20.320000Z3.016000'
    ;;
  check_and_options)
    # No controller: the check alone, and a wrong command line.
    printf 'units mm\ntip T1 number 1e308 diameter 2\ntip T1\nmove 1 2 3\nmeasure 20 20 0 0 0 0\n' | program
    $HOST --check "$(host_path "$E2E_TMP/p.prg")" >"$E2E_TMP/out.txt" 2>"$E2E_TMP/err.txt"
    status=$?
    [ "$status" = 2 ] || fail "--check of a wrong program: status $status"
    [ "$(grep -c ': line [0-9]*: ' "$E2E_TMP/err.txt")" = 5 ] ||
      fail "--check did not list the 5 problems: $(cat "$E2E_TMP/err.txt")"
    grep -q 'line 3: the tip .T1. is already defined on line 2\.' "$E2E_TMP/err.txt" || fail "no double tip"
    printf 'units mm\ninit\nmove 1 2 3\n' | program
    $HOST --check "$(host_path "$E2E_TMP/p.prg")" >"$E2E_TMP/out.txt" 2>&1 || fail "--check of a right program"
    grep -q 'no problems (3 requests)' "$E2E_TMP/out.txt" || fail "--check said: $(cat "$E2E_TMP/out.txt")"
    $HOST "$(host_path "$E2E_TMP")" >/dev/null 2>"$E2E_TMP/err.txt"
    [ $? = 2 ] || fail "a folder as the program"
    grep -q 'is not a file' "$E2E_TMP/err.txt" || fail "folder: $(cat "$E2E_TMP/err.txt")"
    printf 'tip T\351\n' >"$E2E_TMP/latin1.prg"
    $HOST "$(host_path "$E2E_TMP/latin1.prg")" >/dev/null 2>"$E2E_TMP/err.txt"
    [ $? = 2 ] || fail "a Latin-1 program"
    grep -q 'is not UTF-8 text (line 1)' "$E2E_TMP/err.txt" || fail "Latin-1: $(cat "$E2E_TMP/err.txt")"
    $HOST --set TcpipPrt=9000 "$(host_path "$E2E_TMP/p.prg")" >/dev/null 2>"$E2E_TMP/err.txt"
    [ $? = 2 ] || fail "a mistyped setting"
    grep -q 'did you mean TcpipPort?' "$E2E_TMP/err.txt" || fail "--set: $(cat "$E2E_TMP/err.txt")"
    [ "$(wc -l <"$E2E_TMP/err.txt")" = 2 ] || fail "the usage error is not short: $(cat "$E2E_TMP/err.txt")"
    ;;
  limits_volume)
    # A move outside the machine volume is refused with the controller's
    # error; the driver recovers and the next move and read work. The
    # volume is the simulator's --volume.
    start_sim --volume -10 -10 -100 300 300 200 || exit 1
    printf '%s\ninit\nmove 5000 0 0\nmove 10 10 10\nmove 100 75 250\nread\n' "$PROBE_HEADER" | program
    run_status 1 "after refused moves"
    expect_transcript '> EF7001 Target X5000.0000Y0.0000Z0.0000 is outside the machine volume'
    expect_transcript '> EF7001 Target X100.0000Y75.0000Z250.0000 is outside the machine volume'
    expect_json '"event":"error","text":"7001 Target X5000.0000'
    expect_json '"request":"move","line":7,"point":null'
    expect_json '"request":"read","line":9,"point":\[10.0,10.0,10.0\]'
    expect_json '"failed":\[{"line":6,"request":"move".*{"line":8,"request":"move"'
    ;;
  limits_collision)
    # A move into the block stops where the ball meets the top face, with a
    # collision error; the driver recovers and the move back up works.
    SIM_SCALE=20 start_sim || exit 1
    printf '%s\ninit\nmove 20 20 30\nmove 20 20 -30\nread\nmove 20 20 30\nread\n' "$PROBE_HEADER" | program
    run_status 1 "after a collision"
    expect_transcript '> EF7002 Collision at X20.0000Y20.0000Z1.0000: motion stopped'
    expect_json '"event":"error","text":"7002 Collision at X20.0000Y20.0000Z1.0000: motion stopped"'
    expect_json '"request":"read","line":8,"point":\[20.0,20.0,1.0\]'
    expect_json '"request":"read","line":10,"point":\[20.0,20.0,30.0\]'
    expect_json '"failed":\[{"line":7,"request":"move"'
    ;;
  limits_head_grid)
    # Head angles off the head's grid are refused; the head still turns to
    # the grid's angles afterwards.
    start_sim || exit 1
    printf '%s\ntip T3 number 1 diameter 2 angles 0 -11\ninit\nhead T3\nhead T2\nreadhead\n' "$PROBE_HEADER" | program
    run_status 1 "after a refused head move"
    expect_transcript "> EF7003 Head angles A11.0000B0.0000 are not on the head's grid"
    expect_transcript '< PPA90.000000B90.000000'
    expect_json '"request":"readhead","line":9,"point":null,.*"angles":\[-90.0,-90.0\]'
    expect_json '"failed":\[{"line":7,"request":"head"'
    ;;
  *)
    echo "unknown scenario $NAME" >&2
    exit 2
    ;;
esac
E2E_PASSED=1
echo "PASS $NAME"
