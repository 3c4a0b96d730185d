#!/usr/bin/env bash
# Fault scenarios end to end: drova-host + the driver library against
# drova-sim with its faults switched on. Usage: faults.sh NAME BIN [HOST_CMD...]
#
# For each fault the scenario checks three things:
#  - what the host is told (completions, error dialogs, message boxes, the
#    host's exit status and its one sentence);
#  - the command lines the controller received (the simulator's transcript,
#    without the readout poll, whose count depends on timing): every line
#    exactly once and in order, compared with the same program run without
#    the fault, or cut off where the fault ends the dialogue;
#  - that the driver is idle and ready afterwards: a move and a read after the
#    fault complete with the right position.
# Each run starts its own simulator on port 0 and stops it by pid.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../e2e/lib.sh"
e2e_scenario "$@"
# On exit: the simulator stopped, under Wine every store key of the runs
# deleted, and a passed scenario's folder removed (a failed one's is kept).
faults_cleanup() {
  stop_sim
  if [ -n "$STORE_BASE" ]; then
    for i in $(seq 1 "$RUN_NO"); do wine reg delete "HKEY_CURRENT_USER\\${STORE_BASE}_$i" /f >/dev/null 2>&1; done
  fi
  if [ "${E2E_PASSED:-0}" = 1 ]; then rm -rf "$E2E_TMP"; fi
}
trap 'faults_cleanup' EXIT
export SIM_SCALE=${SIM_SCALE:-20}

# A short dialogue: start-up, a move, a touch point, a read.
SHORT_PROGRAM="$PROBE_HEADER
init
move 20 20 30
measure 20 20 0 0 0 1
read"

program() { printf '%s\n' "$1" >"$E2E_TMP/p.prg"; }

# The command lines the controller received, without the readout poll and
# the probe selection ("LC"name, "GX") the poll makes when it first finds the
# link quiet: both run on a timer. (The programs here never select a probe
# themselves.)
sent_lines() {
  sed -n 's/^ *[0-9.]* < //p' "${1:-$E2E_TMP/transcript.txt}" | awk '
    /^(PQ|PG|AC|AON[0-9]+)$/ { next }
    /^LC/ { lc = 1; next }
    lc && $0 == "GX" { lc = 0; next }
    { lc = 0; print }'
}
# The host's completions (request, program line, point), without readouts.
completions() { grep '"event":"complete"' "$E2E_TMP/host.json" | sed 's/,"time":[^,}]*//; s/,"angles".*//; s/,"value":[^,}]*//'; }

# fresh: a new store for the next run of the host.
STORE_BASE=${E2E_STORE_KEY:-}
RUN_NO=0
fresh() {
  rm -f "$E2E_TMP/store.ini"
  RUN_NO=$((RUN_NO + 1))
  if [ -n "$STORE_BASE" ]; then export E2E_STORE_KEY="${STORE_BASE}_$RUN_NO"; fi
}

# baseline: runs the program without faults and keeps its lines and
# completions as the reference.
baseline() {
  fresh
  start_sim || exit 1
  run_host "$E2E_TMP/p.prg" "$@" || fail "the fault-free run failed"
  stop_sim
  sent_lines >"$E2E_TMP/expected.lines"
  completions >"$E2E_TMP/expected.done"
  [ -s "$E2E_TMP/expected.lines" ] || fail "the fault-free run sent nothing"
}

same_lines() {
  sent_lines >"$E2E_TMP/got.lines"
  diff -u "$E2E_TMP/expected.lines" "$E2E_TMP/got.lines" >"$E2E_TMP/lines.diff" ||
    fail "$1: the command lines differ from the fault-free run: $(head -20 "$E2E_TMP/lines.diff")"
}
same_completions() {
  completions >"$E2E_TMP/got.done"
  diff -u "$E2E_TMP/expected.done" "$E2E_TMP/got.done" >"$E2E_TMP/done.diff" ||
    fail "$1: the host's completions differ: $(cat "$E2E_TMP/done.diff")"
}
# The lines sent are the first lines of the fault-free run, nothing more.
# prefix_lines NAME [N]: the lines sent, less the last N, begin the
# fault-free run.
prefix_lines() {
  sent_lines | head -n "-${2:-0}" >"$E2E_TMP/got.lines"
  local n
  n=$(wc -l <"$E2E_TMP/got.lines")
  head -n "$n" "$E2E_TMP/expected.lines" | diff -u - "$E2E_TMP/got.lines" >"$E2E_TMP/lines.diff" ||
    fail "$1: the lines sent are not the start of the fault-free run: $(head -20 "$E2E_TMP/lines.diff")"
}
count_json() { grep -c -- "$1" "$E2E_TMP/host.json"; }
count_lines() { sent_lines | grep -cx -- "$1"; }
# wait_transcript PATTERN: until the transcript holds PATTERN (10 s at most).
wait_transcript() {
  for _ in $(seq 200); do
    grep -q -- "$1" "$E2E_TMP/transcript.txt" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "the transcript never showed $1"
}
# The last request of a program reads this point: the driver was ready.
ready_after() {
  grep -Eq "\"request\":\"read\",\"line\":$1,\"(axes|point)\":\[$2\]" "$E2E_TMP/host.json" ||
    fail "$3: the read after the fault (line $1) did not report $2"
}

# strict_runs CHECK [SIM_OPTION...] [-- HOST_OPTION...]: the program p.prg
# against the strict simulator with the options, once with the default
# readout interval and once with ReadoutInterval 0 (RUN names the run). Each
# run's transcript keeps the strict rules and answers every line, the host
# ends on its own (status 0, or 1 for a request the fault made fail; no
# deadline, no lost connection), then CHECK looks at the rest.
# FAULT_INTERVALS (default "default 0") picks the intervals for a look by
# hand.
strict_runs() {
  local check=$1 sim_options=() host_options=() interval
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do sim_options+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  host_options=("$@")
  for interval in ${FAULT_INTERVALS:-default 0}; do
    local set_interval=()
    [ "$interval" = default ] || set_interval=(--set "ReadoutInterval=$interval")
    RUN="$NAME (readout interval $interval${host_options[*]:+, ${host_options[*]}})"
    fresh
    start_sim "${sim_options[@]}" || exit 1
    run_host "$E2E_TMP/p.prg" --set TCPOpenDelay=100 --deadline 8 "${set_interval[@]}" "${host_options[@]}"
    HOST_STATUS=$?
    stop_sim
    grep -q '"event":"summary","status":[01],"stopped":false,"error":null' "$E2E_TMP/host.json" ||
      fail "$RUN: the host did not end on its own (status $HOST_STATUS): $(cat "$E2E_TMP/host.err")"
    expect_answered
    "$check"
  done
}
# A move in free air stopped half-way; the next move and read follow.
STOP_PROGRAM="$PROBE_HEADER
init
&move 100 75 350 speed 10
wait 500
stop
move 100 75 100
read"
# The stopped move (line 6) never completes; "ZA" goes out once; the driver
# is ready at the next move's point.
stopped_and_ready() {
  refuse_json '"request":"move","line":6'
  [ "$(count_lines ZA)" = 1 ] || fail "$RUN: ZA went out $(count_lines ZA) times"
  [ "$HOST_STATUS" = 0 ] || fail "$RUN: host status $HOST_STATUS"
  ready_after 10 '100.0,75.0,100.0' "$RUN"
}

case "$NAME" in
  split_replies)
    # Every answer cut into packets of N bytes: packet ends fall at every
    # position of a line for some N, and several lines share a packet.
    program "$SHORT_PROGRAM"
    baseline
    for n in 2 3 7 64; do
      fresh
      start_sim --fault "split=$n" || exit 1
      run_host "$E2E_TMP/p.prg" || fail "split=$n: host failed"
      stop_sim
      refuse_json '"event":"error"'
      same_lines "split=$n"
      same_completions "split=$n"
    done
    ;;
  dribble)
    program "$SHORT_PROGRAM"
    baseline
    fresh
    start_sim --fault dribble || exit 1
    run_host "$E2E_TMP/p.prg" || fail "dribble: host failed"
    refuse_json '"event":"error"'
    same_lines dribble
    same_completions dribble
    ;;
  garbage_and_overlong)
    # A garbage line and a 1002-character line arrive right after the
    # move's first line; neither may cost a command, duplicate one or stall.
    program "$SHORT_PROGRAM
move 30 30 30
read"
    baseline
    n=$(grep -n -m1 '^BI$' "$E2E_TMP/expected.lines" | cut -d: -f1)
    for fault in "garbage-after=$n" "overlong-after=$n"; do
      fresh
      start_sim --fault "$fault" || exit 1
      run_host "$E2E_TMP/p.prg" || fail "$fault: host failed"
      stop_sim
      case $fault in
        garbage*) expect_transcript '> #?!~garbage' ;;
        *) expect_transcript '> CSXXXXXXXXXX' ;;
      esac
      same_lines "$fault"
      same_completions "$fault"
      ready_after 10 '30.0,30.0,30.0' "$fault"
    done
    ;;
  silent_at_startup)
    # The controller accepts the connection and never answers, from the
    # second line on (silent-after=1) or from the first (silent-after=0):
    # the driver says so once, sends nothing beyond the start-up lines it
    # had queued up to the first unanswered one, and the host gives up at
    # its deadline and closes the driver.
    program "$PROBE_HEADER
init"
    printf 'LF\nMissingBoreMode(1)\nCH\nCF\n' >"$E2E_TMP/expected.lines"
    for n in 1 0; do
      fresh
      start_sim --fault "silent-after=$n" || exit 1
      start=$(date +%s)
      if run_host "$E2E_TMP/p.prg" --set CtrlTCPTimeout=1000 --deadline 4; then
        fail "silent-after=$n: the host succeeded against a silent controller"
      fi
      (($(date +%s) - start < 20)) || fail "silent-after=$n: the host took longer than its deadline"
      grep -q 'did not complete start-up within 4 s' "$E2E_TMP/host.err" ||
        fail "silent-after=$n: no deadline sentence: $(cat "$E2E_TMP/host.err")"
      [ "$(count_json '"event":"messagebox","id":4687')" = 1 ] ||
        fail "silent-after=$n: the silent-controller box did not show exactly once"
      refuse_json '"event":"init"'
      refuse_transcript ' > '
      same_lines "silent-after=$n"
    done
    ;;
  silent_mid_program)
    # The controller falls silent once the first move's speed line is
    # answered: the move passes the host's deadline; the driver sent each
    # line once, in order, and nothing after the move line left unanswered.
    program "$SHORT_PROGRAM"
    baseline
    fresh
    start_sim || exit 1
    run_host "$E2E_TMP/p.prg" --deadline 4 &
    host=$!
    wait_transcript '> MS'
    operator "fault silent-after=1" >/dev/null
    if wait "$host"; then fail "the host succeeded against a silent controller"; fi
    grep -q 'line 6 (move) did not complete within 4 s' "$E2E_TMP/host.err" ||
      fail "no deadline sentence: $(cat "$E2E_TMP/host.err")"
    expect_json '"event":"init"'
    refuse_json '"request":"move"'
    # The host ends the run in order: the unanswered move is stopped (the
    # stop, then its fence) and the driver closed.
    [ "$(sent_lines | tail -3 | tr '\n' ' ')" = "ZA SYMovesComplete CF " ] ||
      fail "the run did not end with the stop and the close: $(sent_lines | tail -3)"
    prefix_lines "silent mid-program" 3
    [ "$(sent_lines | tail -4 | head -1)" = "MZX20.000000Y20.000000Z30.000000P5T600" ] ||
      fail "the last line before the silence is $(sent_lines | tail -4 | head -1), not the move"
    ;;
  error_storm_same)
    # The same error line fifty times while the machine is idle: the driver
    # reports it, keeps every queued line and stays ready.
    program "$PROBE_HEADER
init
wait 3000
move 10 10 10
read"
    baseline
    fresh
    start_sim || exit 1
    run_host "$E2E_TMP/p.prg" &
    host=$!
    wait_transcript '> TE'
    wait_transcript '< ListWPSystems()'
    for _ in $(seq 50); do operator "error 6141 Axis X following error" >/dev/null; done
    wait "$host" || fail "host failed after the storm"
    stop_sim
    [ "$(grep -c '> EF6141 Axis X following error' "$E2E_TMP/transcript.txt")" = 50 ] || fail "the storm did not go out"
    # Every line is reported (kind 1 for a following error); the controller
    # is asked to continue and clear ("ZC", "EC") for the first line and four
    # repeats only; each recovery that is begun goes out whole, its "EC"
    # included, even when the next error line empties the queue.
    [ "$(count_json '"event":"error","text":"6141 Axis X following error","kind":1')" = 50 ] ||
      fail "the host was told $(count_json '"event":"error"') times about 50 errors"
    [ "$(count_lines ZC)" = 5 ] || fail "ZC went out $(count_lines ZC) times, not 5"
    [ "$(count_lines EC)" = 5 ] || fail "EC went out $(count_lines EC) times, not 5"
    # Besides the recoveries' lines, the fences that follow them
    # ("SYMovesComplete", held to their turn by the strict simulator).
    sent_lines | grep -vxE 'ZC|EC|SYMovesComplete' >"$E2E_TMP/got.lines"
    diff -u "$E2E_TMP/expected.lines" "$E2E_TMP/got.lines" || fail "same error storm: lines differ"
    ready_after 8 '10.0,10.0,10.0' "same error storm"
    ;;
  error_storm_many)
    # Fifty different error lines: each is a distinct report for the host.
    # Each line costs the driver its 50 ms pause, the 100 ms of its recovery
    # and the recovery's own dialogue, and the host serves its program
    # meanwhile: the wait covers the storm (about 13 s). The fault-free run
    # needs no wait (a wait sends nothing), so it runs the program without it.
    storm_program() {
      program "$PROBE_HEADER
init
wait $1
move 10 10 10
read"
    }
    storm_program 0
    baseline
    storm_program 20000
    fresh
    start_sim || exit 1
    run_host "$E2E_TMP/p.prg" &
    host=$!
    wait_transcript '< ListWPSystems()'
    for i in $(seq 50); do operator "error $((7000 + i)) Injected storm error $i" >/dev/null; done
    wait "$host" || fail "host failed after the storm"
    stop_sim
    # Each line is reported once, in the controller's order; each is a new
    # error, so each asks the controller to continue and clear ("ZC", "EC");
    # the lines come faster than the answers, but each recovery that is begun
    # goes out whole, its "EC" included.
    grep -o '"event":"error","text":"70[0-9][0-9] Injected storm error [0-9]*","kind":0' "$E2E_TMP/host.json" |
      sed 's/.*"70\([0-9]*\) .*/\1/' >"$E2E_TMP/codes"
    seq -w 1 50 | diff - "$E2E_TMP/codes" >/dev/null || fail "error reports: $(tr '\n' ' ' <"$E2E_TMP/codes")"
    [ "$(count_lines ZC)" = 50 ] || fail "ZC went out $(count_lines ZC) times, not 50"
    [ "$(count_lines EC)" = 50 ] || fail "EC went out $(count_lines EC) times, not 50"
    sent_lines | grep -vxE 'ZC|EC|SYMovesComplete' >"$E2E_TMP/got.lines"
    diff -u "$E2E_TMP/expected.lines" "$E2E_TMP/got.lines" || fail "many-error storm: lines differ"
    ready_after 8 '10.0,10.0,10.0' "many-error storm"
    ;;
  pause_mid_move)
    # Pause and continue while a move runs: the move completes once, no
    # line is lost or sent twice, the next move and read follow.
    program "$PROBE_HEADER
init
move 20 20 30
move 180 130 30 speed 40
move 100 75 50
read"
    baseline
    fresh
    SIM_SCALE=1 start_sim || exit 1
    run_host "$E2E_TMP/p.prg" &
    host=$!
    wait_transcript '< MZX180.000000Y130.000000'
    operator pause >/dev/null
    sleep 0.5
    operator continue >/dev/null
    wait "$host" || fail "host failed with a pause mid-move"
    stop_sim
    expect_transcript '> ZZZZ'
    expect_transcript '> ZCZZ'
    # The pause notice comes while the move runs, before the move's end.
    awk '/> ZZZZ/ { p = NR } /> MZSY/ { if (p) { ok = 1; exit } } END { exit !ok }' "$E2E_TMP/transcript.txt" ||
      fail "the pause did not fall inside the move"
    same_lines "pause mid-move"
    same_completions "pause mid-move"
    ready_after 9 '100.0,75.0,50.0' "pause mid-move"
    ;;
  stop_mid_measure)
    # A stop while the probe searches for a far surface: the measurement is
    # dropped (no completion), "ZA" goes out once, and the next move and
    # read complete.
    program "$PROBE_HEADER
init
move 100 75 30
&measure 100 75 0 0 0 1 touch 1 prehit 25
wait 800
stop
move 100 75 40
read"
    fresh
    SIM_SCALE=1 start_sim || exit 1
    run_host "$E2E_TMP/p.prg" || fail "host failed with a stop mid-measurement"
    stop_sim
    awk '/< MMX/ { m = NR } /< ZA$/ { if (m) { ok = 1; exit } } END { exit !ok }' "$E2E_TMP/transcript.txt" ||
      fail "ZA did not follow the measurement"
    [ "$(count_lines ZA)" = 1 ] || fail "ZA went out $(count_lines ZA) times"
    refuse_json '"request":"measure"'
    refuse_json '"event":"hit"'
    # Nothing queued for the dropped measurement reaches the controller
    # after the stop, apart from the next move's lines.
    sent_lines | sed -n '/^ZA$/,$p' | grep -q '^MM' && fail "a probing line went out after the stop"
    ready_after 11 '100.0,75.0,40.0' "stop mid-measurement"
    ;;
  connection_dropped)
    # The controller closes the connection while the first move runs: the
    # host is told in one sentence, nothing crashes, and the lines sent up
    # to the drop are the fault-free run's first lines.
    program "$SHORT_PROGRAM"
    baseline
    fresh
    SIM_SCALE=1 start_sim || exit 1
    run_host "$E2E_TMP/p.prg" --deadline 10 &
    host=$!
    wait_transcript '< MZX20.000000Y20.000000Z30.000000P5T600'
    operator drop >/dev/null
    if wait "$host"; then fail "the host succeeded without its connection"; fi
    stop_sim
    grep -q 'line 6 (move): the controller closed the connection' "$E2E_TMP/host.err" ||
      fail "no clear sentence: $(cat "$E2E_TMP/host.err")"
    expect_json '"event":"socket","closed":true'
    refuse_json '"request":"move"'
    prefix_lines "connection dropped"
    [ "$(sent_lines | tail -1)" = "MZX20.000000Y20.000000Z30.000000P5T600" ] || fail "lines went out after the drop"
    ;;
  flood_readouts | flood_junk)
    # 10 MB of readout lines (or of unrecognised lines of three kinds) ahead
    # of the move's answer: the driver handles every line with its pause, so
    # the backlog lasts for hours; the host still ends at its deadline, with
    # its sentence, and reports nothing as done that was not.
    kind=${NAME#flood_}
    deadline=6
    program "$SHORT_PROGRAM"
    fresh
    start_sim --fault "flood=$kind:MZ" || exit 1
    run_host "$E2E_TMP/p.prg" --deadline "$deadline" &
    host=$!
    wait_transcript '< MZX20.000000Y20.000000Z30.000000P5T600'
    moved=$(date +%s%N)
    if wait "$host"; then fail "the host succeeded while the controller flooded"; fi
    ended=$(date +%s%N)
    took=$(((ended - moved) / 1000000))
    echo "flood of $kind: the host ended ${took} ms after the move (deadline ${deadline} s)"
    ((took <= deadline * 1000 + 2000)) || fail "the host ended ${took} ms after the move, not within ${deadline} s + 2 s"
    grep -q "line 6 (move) did not complete within $deadline s" "$E2E_TMP/host.err" ||
      fail "no deadline sentence: $(cat "$E2E_TMP/host.err")"
    expect_transcript "# fault: flood of 10485760 bytes of $kind"
    expect_json '"event":"init"'
    refuse_json '"request":"move"'
    refuse_json '"request":"measure"'
    refuse_json '"event":"hit"'
    if [ "$kind" = junk ]; then
      # One message per kind a second, not one per line; the rest counted.
      shown=$(count_json '"event":"message"')
      ((shown >= 1 && shown <= 3 * (deadline + 2))) || fail "$shown messages shown for the junk"
      expect_json '"event":"note","suppressed":'
    else
      expect_json '"event":"readout"'
    fi
    ;;
  numbers_from_host)
    # Numbers a command line cannot carry. A "nan", "inf" or 1e308 in the
    # program is the host's own check's to refuse (status 2, nothing runs);
    # a stored setting can hold any text, and a manual speed "nan" is the
    # driver's to refuse: "manual" sends nothing, the error dialog names the
    # number, the request fails as after a controller error (status 1), and
    # the move and read after it complete.
    program "$PROBE_HEADER
init
move nan 20 30"
    fresh
    start_sim || exit 1
    run_host "$E2E_TMP/p.prg"
    [ $? = 2 ] || fail "the host ran a program with a number that is not finite"
    grep -q "line 6: value 1 of move must be a finite number, not 'nan'" "$E2E_TMP/host.err" ||
      fail "no sentence for the program's nan: $(cat "$E2E_TMP/host.err")"
    refuse_transcript '< MZ'
    stop_sim
    program "$PROBE_HEADER
init
manual
move 20 20 30
read"
    fresh
    start_sim || exit 1
    if run_host "$E2E_TMP/p.prg" --set ManSpeed=nan; then fail "the refused request was not reported as failed"; fi
    stop_sim
    expect_json '"event":"error","text":"driver_go_manual refused: the manual speed (ManSpeed) is nan, not a finite number of at most 1e+09 in size; nothing was sent to the controller"'
    expect_json '"failed":\[{"line":6,"request":"manual"'
    refuse_transcript '< .*nan'
    refuse_transcript '< RetractDistanceManProbe'
    [ "$(sent_lines | grep -c '^MZ')" = 1 ] || fail "not exactly one move went out"
    ready_after 8 '20.0,20.0,30.0' "refused manual mode"
    ;;
  nan_from_controller)
    # The controller reports a hit at a point that is not a number and a
    # position at infinity while the machine is idle: neither reaches the
    # host as a value; each is reported in the error display, and the move
    # and read after them complete.
    program "$PROBE_HEADER
init
wait 3000
move 10 10 10
read"
    fresh
    start_sim || exit 1
    run_host "$E2E_TMP/p.prg" &
    host=$!
    wait_transcript '< ListWPSystems()'
    operator "send MRXnanY0.000000Z0.000000U0V0W1R1" >/dev/null
    operator "send PGXinfY0.000000Z0.000000" >/dev/null
    wait "$host" || fail "the host failed after refused replies"
    stop_sim
    expect_transcript '> MRXnan'
    expect_transcript '> PGXinf'
    [ "$(grep -c '"event":"error","text":"The controller sent a value that is not a finite number within the limit; the reply was refused: ' "$E2E_TMP/host.json")" = 2 ] ||
      fail "the host was not told of each refused reply"
    refuse_json '"event":"hit"'
    refuse_json '"event":"readout","position":\[[^]]*null'
    ready_after 8 '10.0,10.0,10.0' "refused replies"
    ;;
  stop_drops_answers | stop_keepalive)
    # A stop whose stopped line is answered "CS" (a buffered move, "MP"),
    # against a controller that drops the answers of aborted lines: the
    # stop's own "CS" is the only one. With "WKA" every 400 ms besides, the
    # link is never quiet.
    program "$STOP_PROGRAM"
    faults=(--fault drop-after-stop)
    [ "$NAME" = stop_keepalive ] && faults+=(--fault keepalive=400)
    check() {
      stopped_and_ready
      refuse_transcript '! late answer after stop'
      [ "$NAME" = stop_drops_answers ] || expect_transcript '> WKA'
      # No timer decides what the stop's answer was: the stop's dialogue
      # goes on without waiting for readout ticks ("ZC" within 0.5 s of the
      # stop's "CS"; a tick is 0.5 s).
      awk '/< ZA$/ { z = 1 } z && !c && /> CS$/ { c = $1 } c && /< ZC$/ { gap = $1 - c; exit }
           END { if (gap == "" || gap > 0.5) { print gap; exit 1 } }' "$E2E_TMP/transcript.txt" >"$E2E_TMP/gap" ||
        fail "$RUN: \"ZC\" came $(cat "$E2E_TMP/gap") s after the stop's answer"
    }
    strict_runs check "${faults[@]}" -- --set UseMZForMove=FALSE
    ;;
  stop_late_answers)
    # The stopped move's "CS" still comes, 300 ms late: before the stop's
    # own "CS", then (second form) after it; either way ahead of the answer
    # of the line that follows the stop.
    program "$STOP_PROGRAM"
    check() {
      stopped_and_ready
      grep -A1 '! late answer after stop' "$E2E_TMP/transcript.txt" | grep -q '> CS$' ||
        fail "$RUN: the stopped move's answer did not come late"
    }
    strict_runs check --fault late-after-stop=300 -- --set UseMZForMove=FALSE
    strict_runs check --fault late-after-stop=300:after -- --set UseMZForMove=FALSE
    ;;
  stop_answered_late)
    # The stop's own "CS" 1.5 s after the stop, the stopped move's late "CS"
    # 0.3 s after it: quiet readout ticks between them decide nothing.
    program "$STOP_PROGRAM"
    check() {
      stopped_and_ready
      awk '/< ZA$/ { z = $1 } /! late answer after stop/ { l = 1 } l && z && /> CS$/ && $1 - z > 1.4 { ok = 1 } END { exit !ok }' \
        "$E2E_TMP/transcript.txt" || fail "$RUN: the stop was not answered 1.5 s late"
    }
    strict_runs check --fault slow-stop=1500 --fault late-after-stop=300 -- --set UseMZForMove=FALSE
    ;;
  hit_while_waiting)
    # A hand hit while the first position readout waits for its answer (a
    # poll, or with ReadoutInterval 0 the read's): the host gets it as a
    # hit, it releases nothing, and the moves and reads go on.
    program "$PROBE_HEADER
init
wait 1500
move 20 20 30
read
move 30 30 30
read"
    check() {
      expect_transcript '> MRX'
      [ "$(count_json '"event":"hit"')" = 1 ] || fail "$RUN: the host got $(count_json '"event":"hit"') hits, not 1"
      [ "$HOST_STATUS" = 0 ] || fail "$RUN: host status $HOST_STATUS"
      ready_after 8 '20.0,20.0,30.0' "$RUN"
      ready_after 10 '30.0,30.0,30.0' "$RUN"
    }
    strict_runs check --fault hit-while=PG
    ;;
  readout_while_waiting | ready_while_waiting)
    # An unsolicited readout ("PG...") or ready line ("CS") while the
    # measurement's approach move waits: it releases nothing (the touch line
    # behind the move must wait for the move's own answer), and the
    # measurement completes on its own answers.
    program "$PROBE_HEADER
init
move 20 20 100
measure 20 20 0 0 0 1 speed 10
move 30 30 30
read"
    check() {
      [ "$HOST_STATUS" = 0 ] || fail "$RUN: host status $HOST_STATUS"
      grep -A1 '! unsolicited line' "$E2E_TMP/transcript.txt" | grep -Eq '> (PGX|CS$)' ||
        fail "$RUN: no unsolicited line went out"
      expect_json '"request":"measure","line":7,"point":\[20.0,20.0,1.0\]'
      refuse_json '"event":"error"'
      ready_after 9 '30.0,30.0,30.0' "$RUN"
    }
    strict_runs check --noise 0 --fault "${NAME%%_*}-while=MZ:2"
    ;;
  error_to_unanswered)
    # Errors to lines the controller never answers ("SaveWPSystem(...)",
    # then the wrist's "GC"), each reported only with the answer of the line
    # written after it, which waits. Each error reaches the host once; the
    # line in flight may fail with the recovery, nothing else does, and the
    # move and read after them complete.
    program "$PROBE_HEADER
init
align 10 20 30
custom 155 W1
move 20 20 30
head T2
wait 500
move 30 30 30
read"
    check() {
      for line in SaveWPSystem GC; do
        [ "$(count_json "\"event\":\"error\",\"text\":\"5001 Injected fault on $line command 1\"")" = 1 ] ||
          fail "$RUN: the error to $line did not reach the host exactly once"
      done
      [ "$(grep -c '"event":"error"' "$E2E_TMP/host.json")" = 2 ] || fail "$RUN: errors besides the two"
      ready_after 12 '30.0,30.0,30.0' "$RUN"
    }
    strict_runs check --fault late-error-on=SaveWPSystem --fault late-error-on=GC -- --set UseCaaWrist=TRUE
    ;;
  nan_awaited)
    # The answer the read waits for is refused ("PGXnan..."): the host is
    # told once, nothing completes with it, and the move and read after it
    # complete; on a machine moved by hand too (recovery only "EC").
    program "$PROBE_HEADER
init
move 20 20 30
read
move 30 30 30
read"
    check() {
      expect_transcript '> PGXnan'
      [ "$(count_json '"event":"error","text":"The controller sent a value that is not a finite number within the limit; the reply was refused: PGXnan')" = 1 ] ||
        fail "$RUN: the host was not told once of the refused reply"
      refuse_json '"request":"read","line":7,"point":\[[^]]*[^]0-9.,-]'
      refuse_json '"request":"read","line":7,"point":\[[^2]'
      ready_after 9 '30.0,30.0,30.0' "$RUN"
    }
    # The first position query: a poll, or with ReadoutInterval 0 the read's.
    strict_runs check --fault nan-on=PG
    strict_runs check --fault nan-on=PG -- --set ManualMachineType=1
    ;;
  *)
    echo "unknown scenario $NAME" >&2
    exit 2
    ;;
esac
stop_sim
E2E_PASSED=1
echo "PASS $NAME"
