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
# host_moving [host options...]: starts the host on p.prg in the background
# (HOST_PID; exec: the job is the host itself, so a signal reaches it) and
# waits until the slow move to X180 Y130 has gone out.
host_moving() { host_until '< MZX180.000000Y130.000000' "$@"; }
# host_until LINE [host options...]: the same start, waiting until the
# transcript holds LINE.
host_until() {
  local seen=$1 store="${E2E_STORE_KEY:-$E2E_TMP/store.ini}"
  shift
  (exec env DROVA_REGISTRY="$store" $HOST --store "$store" --set "TcpipPort=$SIM_PORT" \
    --set TcpipIPAddress=127.0.0.1 --json "$@" "$(host_path "$E2E_TMP/p.prg")" \
    >"$E2E_TMP/host.json" 2>"$E2E_TMP/host.err") &
  HOST_PID=$!
  for _ in $(seq 300); do
    grep -q -- "$seen" "$E2E_TMP/transcript.txt" 2>/dev/null && break
    sleep 0.1
  done
  expect_transcript "$seen"
}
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
    host_moving --report "$(host_path "$E2E_TMP/report")"
    sleep 0.3
    kill -INT "$HOST_PID"
    wait "$HOST_PID"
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
    # A tip's angles in the convention of the three settings given: refused
    # with the convention under the defaults, accepted with all three off.
    printf 'units mm\ntip T1 angles 30 90\n' | program
    $HOST --check "$(host_path "$E2E_TMP/p.prg")" >"$E2E_TMP/out.txt" 2>"$E2E_TMP/err.txt"
    [ $? = 2 ] || fail "--check of a tip with a negative A: status 0"
    grep -q "line 2: 'angles 30 90' turns the head to A-90 B-30, but the head's A is never negative: the controller's A is minus the second angle and its B minus the first angle (ExchangeABAxes on, FlipAAxis on, FlipBAxis on)\." \
      "$E2E_TMP/err.txt" || fail "negative A: $(cat "$E2E_TMP/err.txt")"
    $HOST --check --set ExchangeABAxes=FALSE --set FlipAAxis=FALSE --set FlipBAxis=FALSE \
      "$(host_path "$E2E_TMP/p.prg")" >"$E2E_TMP/out.txt" 2>&1 || fail "--check with the plain convention: $(cat "$E2E_TMP/out.txt")"
    $HOST "$(host_path "$E2E_TMP")" >/dev/null 2>"$E2E_TMP/err.txt"
    [ $? = 2 ] || fail "a folder as the program"
    grep -q 'is not a file' "$E2E_TMP/err.txt" || fail "folder: $(cat "$E2E_TMP/err.txt")"
    printf 'tip T\351\n' >"$E2E_TMP/latin1.prg"
    $HOST "$(host_path "$E2E_TMP/latin1.prg")" >/dev/null 2>"$E2E_TMP/err.txt"
    [ $? = 2 ] || fail "a Latin-1 program"
    grep -q 'is not UTF-8 text (line 1, byte 6 of the line: 0xE9)' "$E2E_TMP/err.txt" ||
      fail "Latin-1: $(cat "$E2E_TMP/err.txt")"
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
    # Each failed line carries its cause: the controller's number and text.
    expect_json '"line":6,"request":"move","reason":"dropped by the driver.s error recovery after the controller error 7001 Target X5000.0000Y0.0000Z0.0000 is outside the machine volume'
    grep -q 'line 8 (move) failed: .*error 7001 Target X100.0000Y75.0000Z250.0000 is outside' \
      "$E2E_TMP/host.err" || fail "stderr lacks the cause: $(cat "$E2E_TMP/host.err")"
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
  probe_activate)
    # Two probes; the controller holds Probe1 (2 mm ball). Activating a tip
    # of PROBE2 puts Probe2 (3 mm) on the machine before the next motion,
    # and its point is measured and reported with that ball. A tip whose
    # ball on the controller differs from the program's is warned of once.
    start_sim --noise 0 || exit 1
    printf 'units mm\ntip T1 number 1 diameter 2.0\nprobe PROBE1 tips T1\ntip P2T1 number 1 diameter 2.0\nprobe PROBE2 tips P2T1\nactivate T1\ninit\nactivate P2T1\nmove 20 20 30\nmeasure 20 20 0 0 0 1 name a\nmeasure 30 20 0 0 0 1 name b\nactivate T1\nmeasure 40 20 0 0 0 1 name c\n' | program
    run_status 0 "with a tip of the other probe"
    awk '/< LCProbe2$/ { lc = NR } /< MMX20.000000Y20.000000/ { mm = NR } END { exit !(lc && mm > lc) }' \
      "$E2E_TMP/transcript.txt" || fail "Probe2 was not selected before the measurement"
    awk '/< LCProbe2$/ { two = NR } /< LCProbe1$/ { one = NR } /< MMX40.000000/ { mm = NR }
         END { exit !(two && one > two && mm > one) }' "$E2E_TMP/transcript.txt" ||
      fail "Probe1 was not selected again before the third point"
    expect_transcript '> MMX20.0000Y20.0000Z1.5000.*R1.5000'
    # The deviations take the controller's 1.5 mm ball: the surface is hit.
    for p in a b c; do expect_json "\"event\":\"point\",\"name\":\"$p\",.*\"deviation\":0.0,"; done
    [ "$(grep -c '"warning":"ball radius"' "$E2E_TMP/host.json")" = 1 ] || fail "not one warning"
    expect_json '"warning":"ball radius","tip":"P2T1","line":10'
    ;;
  fit_refusal)
    # Noisy points that do not fix their feature: three nearly in a line on
    # the top face fitted as a plane, four along one side face fitted as a
    # circle. Each is refused, says why, and fails the run; the plane of
    # well spread points beside them fits.
    start_sim --noise 0.001 || exit 1
    printf '%s\ninit\nmove 20 20 30\nmeasure 20 20 0 0 0 1 name l-1\nmeasure 100 20 0 0 0 1 name l-2\nmeasure 180 20 0 0 0 1 name l-3\nmeasure 100 130 0 0 0 1 name s-1\nmove 20 -20 30\nmove 20 -20 -10\nmeasure 20 0 -10 0 -1 0 name f-1\nmeasure 60 0 -10 0 -1 0 name f-2\nmeasure 100 0 -10 0 -1 0 name f-3\nmeasure 140 0 -10 0 -1 0 name f-4\nmove 140 -20 30\nfeature line-plane plane l-*\nfeature face-circle circle f-*\nfeature top plane l-1 l-3 s-1\n' \
      "$PROBE_HEADER" | program
    run_status 1 "with ill-conditioned fits"
    expect_json '"event":"feature","name":"line-plane","kind":"plane","line":18,"status":"ill-conditioned",.*"problem":"the points lie nearly on one line (singular-value ratio'
    expect_json '"event":"feature","name":"face-circle","kind":"circle","line":19,"status":"ill-conditioned",.*"problem":"the points lie nearly on one line (singular-value ratio'
    expect_json '"event":"feature","name":"top","kind":"plane","line":20,"status":"ok"'
    refuse_json '"name":"face-circle".*"diameter"'
    expect_json '"failed":\[{"line":18,"request":"feature","reason":"the plane fit is ill-conditioned: .*{"line":19,"request":"feature"'
    ;;
  ends_in_order)
    # Every way a run ends closes the driver ("CF") after its motion has
    # ended or been stopped, and the transcript keeps every rule (each line
    # that waits for an answer got it before the close). Each case: the
    # program's lines after init, the host's options, the status, whether
    # the machine had to be stopped ("ZA").
    cases=(
      "measure 20 20 0 0 0 1|--deadline 30|0|no"
      "measure 20 20 0 0 0 1
close|--deadline 30|0|no"
      "move 180 130 30 speed 2|--deadline 1|1|yes"
      "move 5000 0 0
move 20 20 30|--stop-on-error|1|no"
    )
    for c in "${cases[@]}"; do
      IFS='|' read -r -d '' lines opts want stop <<<"$c"
      stop=${stop%$'\n'}
      start_sim || exit 1
      printf '%s\ninit\nmove 20 20 30\n%s\n' "$PROBE_HEADER" "$lines" | program
      # shellcheck disable=SC2086
      run_status "$want" "for: $lines" $opts
      stop_sim
      awk '/ < / { last = $0 } END { exit !(last ~ / < CF$/) }' "$E2E_TMP/transcript.txt" ||
        fail "the driver was not closed last for: $lines"
      # Nothing was left waiting for its answer when the driver closed.
      awk '/ < CF$/ { exit !(prev ~ / > /) } / [<>] / { prev = $0 }' "$E2E_TMP/transcript.txt" ||
        fail "the close did not wait for the last answer for: $lines"
      if [ "$stop" = yes ]; then
        awk '/ < ZA$/ { za = NR } / < CF$/ { cf = NR } END { exit !(za && cf > za) }' \
          "$E2E_TMP/transcript.txt" || fail "no stop before the close for: $lines"
        expect_json '"text":"the machine is stopped (its motion had not ended), the driver is closed"'
      else
        refuse_transcript '< ZA'
      fi
      expect_answered
    done
    # A line after close is refused at once, with its reason.
    start_sim || exit 1
    printf '%s\ninit\nclose\nmove 10 10 10\n' "$PROBE_HEADER" | program
    run_status 1 "for a line after close" --deadline 30
    stop_sim
    grep -q "only 'wait' may follow 'close'" "$E2E_TMP/host.err" ||
      fail "no reason for the line after close: $(cat "$E2E_TMP/host.err")"
    # Homing refused: nothing moved; the driver is closed all the same.
    start_sim --unhomed || exit 1
    printf '%s\ninit\nmove 10 10 10\n' "$PROBE_HEADER" | program
    run_status 1 "after the refused homing" --answer 4691=cancel
    stop_sim
    expect_transcript '< CF'
    refuse_transcript '< ZA'
    expect_json '"text":"the driver is closed"'
    ;;
  second_interrupt)
    # Two Ctrl-C in a row while the machine moves: the second does not wait
    # for the stop's answers, but the driver is still closed ("CF") and the
    # host says that it did not wait.
    SIM_SCALE=1 start_sim || exit 1
    printf '%s\ninit\nmove 180 130 30 speed 2\n' "$PROBE_HEADER" | program
    host_moving
    kill -INT "$HOST_PID"
    for _ in $(seq 50); do
      grep -q '< ZA' "$E2E_TMP/transcript.txt" && break
      sleep 0.02
    done
    kill -INT "$HOST_PID"
    wait "$HOST_PID"
    status=$?
    [ "$status" = 130 ] || fail "status $status, not 130, after two interrupts"
    stop_sim
    awk '/ < ZA$/ { za = NR } / < CF$/ { cf = NR } END { exit !(za && cf > za) }' \
      "$E2E_TMP/transcript.txt" || fail "no ZA and then CF after two interrupts"
    expect_json '"text":"the machine was told to stop (the second stop did not wait for its answers), the driver is closed"'
    refuse_json 'the machine is stopped and the driver closed'
    # A Ctrl-C during a wait, the machine at rest: the next line does not
    # reach the driver; the driver is closed.
    start_sim || exit 1
    printf '%s\ninit\nmove 20 20 30\nwait 20000\nmove 30 30 30\n' "$PROBE_HEADER" | program
    host_until '> MZSY6'
    sleep 0.5
    kill -INT "$HOST_PID"
    wait "$HOST_PID"
    status=$?
    [ "$status" = 130 ] || fail "status $status, not 130, after an interrupt during a wait"
    stop_sim
    refuse_transcript '< MZX30.000000Y30.000000Z30.000000'
    awk '/ < / { last = $0 } END { exit !(last ~ / < CF$/) }' "$E2E_TMP/transcript.txt" ||
      fail "the driver was not closed last after an interrupt during a wait"
    ;;
  sync_deadline)
    # Queued requests each well within the deadline but together beyond it:
    # sync waits for each in turn, its deadline runs per request.
    start_sim || exit 1
    {
      printf '%s\ninit\nmove 20 20 30\n' "$PROBE_HEADER"
      for i in $(seq 6); do printf '&move 180 20 30 speed 50\n&move 20 20 30 speed 50\n'; done
      printf 'sync\nread\n'
    } | program
    run_status 0 "with twelve queued moves of about 0.35 s each" --deadline 2
    [ "$(grep -c '"event":"complete","request":"move"' "$E2E_TMP/host.json")" = 13 ] ||
      fail "not every queued move completed"
    expect_json '"request":"read","line":20,"point":\[20.0,20.0,30.0\]'
    ;;
  set_checked)
    # A --set value is checked by its setting's type before anything is
    # saved: the run ends with a usage error and the store is left as it is.
    printf 'units mm\n' | program
    store="${E2E_STORE_KEY:-$E2E_TMP/store.ini}"
    for v in TcpipPort=abc TcpipPort=70000 DebugLog=yes CtrlTCPTimeout=1.5; do
      DROVA_REGISTRY="$store" $HOST --store "$store" --set "$v" "$(host_path "$E2E_TMP/p.prg")" \
        >/dev/null 2>"$E2E_TMP/err.txt"
      [ $? = 2 ] || fail "--set $v was taken"
      grep -q -- "--set: ${v%%=*} takes .*, not '${v#*=}'" "$E2E_TMP/err.txt" ||
        fail "--set $v: $(cat "$E2E_TMP/err.txt")"
    done
    [ ! -e "$E2E_TMP/store.ini" ] || fail "a refused value was saved: $(cat "$E2E_TMP/store.ini")"
    ;;
  json_refusals)
    # With --json a refused program speaks JSON too: a check event with the
    # problem for a missing file, a folder and text that is not UTF-8. A
    # UTF-8 byte-order mark is taken.
    printf 'tip T\351\n' >"$E2E_TMP/latin1.prg"
    for p in "$E2E_TMP/none.prg" "$E2E_TMP" "$E2E_TMP/latin1.prg"; do
      $HOST --json "$(host_path "$p")" >"$E2E_TMP/host.json" 2>/dev/null
      [ $? = 2 ] || fail "$p was run"
      expect_json '^{"event":"check","program":".*","ok":false,"problems":\["[^"]*the program [^"]*"\]'
    done
    expect_json 'not UTF-8 text (line 1, byte 6 of the line: 0xE9)'
    printf '\357\273\277units mm\ninit\n' >"$E2E_TMP/bom.prg"
    $HOST --check --json "$(host_path "$E2E_TMP/bom.prg")" >"$E2E_TMP/host.json" 2>&1 ||
      fail "a program with a byte-order mark: $(cat "$E2E_TMP/host.json")"
    expect_json '"event":"check","program":".*","ok":true'
    ;;
  calibrate_report)
    # The calibration reports the controller's new diameter of the active
    # tip; without a probe nothing is calibrated, and the line fails.
    start_sim || exit 1
    printf '%s\ninit\ncalibrate\n' "$PROBE_HEADER" | program
    run_status 0 "after a calibration"
    expect_transcript '< CC'
    expect_json '"event":"note","line":6,"calibrated":true,"tip":"T1","diameter":[12]\.[09]'
    stop_sim
    start_sim || exit 1
    printf 'units mm\ntip T1\ninit\ncalibrate\n' | program
    run_status 1 "after a calibration without a probe"
    expect_json '"calibrated":false,"text":"no probe is named'
    expect_json '"failed":\[{"line":4,"request":"calibrate","reason":"calibration failed: no probe is named'
    ;;
  answer_ask)
    # --answer ask: the homing question is asked on standard input; "c"
    # cancels it, Enter answers OK. The socket keeps being served meanwhile.
    for answer in c ""; do
      start_sim --unhomed || exit 1
      printf '%s\ninit\nmove 10 10 10\n' "$PROBE_HEADER" | program
      if [ "$answer" = c ]; then
        run_status 1 "after the homing question was cancelled" --answer ask <<<"$answer"
        expect_json '"event":"messagebox","id":4691,"style":1,.*"answer":2'
        grep -q 'homing was cancelled' "$E2E_TMP/host.err" || fail "no sentence on the refused homing"
      else
        run_status 0 "after the homing question was answered OK" --answer ask <<<"$answer"
        expect_json '"event":"messagebox","id":4691,"style":1,.*"answer":1'
        expect_transcript '< HC'
      fi
      grep -q 'OK or Cancel? \[OK/c\]' "$E2E_TMP/host.err" || fail "the question was not asked"
      stop_sim
      expect_answered
    done
    ;;
  readhead_controller)
    # The head stops half a degree off its commanded angles: readhead, even
    # while the head move is still under way, reports what the controller
    # answers once the head is at rest, not the angles commanded.
    start_sim --fault head-near=0.5 || exit 1
    printf '%s\ninit\n&head T2\nreadhead\n' "$PROBE_HEADER" | program
    run_status 0 "with a head that stops off its angles"
    expect_json '"request":"readhead","line":7,"point":null,.*"angles":\[-89.5,-90.5\]'
    ;;
  *)
    echo "unknown scenario $NAME" >&2
    exit 2
    ;;
esac
E2E_PASSED=1
echo "PASS $NAME"
