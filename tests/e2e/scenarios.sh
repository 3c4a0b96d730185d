#!/usr/bin/env bash
# End-to-end scenarios: the reference host, the driver library and the
# simulator over loopback. Usage: scenarios.sh NAME BIN [HOST_CMD...]
# Each scenario starts its own simulator on port 0 and stops it by pid.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh"
e2e_scenario "$@"

case "$NAME" in
  startup_homed)
    start_sim || exit 1
    # The wait gives the readout poll time for a whole round (probe, tip
    # list, head, position) after the start-up's own tail.
    printf '%s\ninit\nwait 1000\n' "$PROBE_HEADER" | program
    run_host "$E2E_TMP/p.prg" || fail "host failed"
    expect_json '"event":"init"'
    refuse_json '"id":4691'
    expect_transcript '< ListWPSystems()'
    # The readout poll runs on the driver's timer: readouts reach the host.
    expect_json '"event":"readout","position":\[100.0,75.0,150.0\]'
    ;;
  startup_unhomed)
    # Unhomed, with a tip defined before start-up, and a slow homing: the
    # start-up completes on the homing's own ready answer, once, and the
    # first move goes out after it (the strict simulator refuses motion
    # before).
    start_sim --unhomed --fault slow-homing=1500 || exit 1
    printf '%s\ninit\nmove 10 10 10\n' "$PROBE_HEADER" | program
    when_json '"event":"init"' "where"
    run_host "$E2E_TMP/p.prg" || fail "host failed"
    expect_json '"event":"messagebox","id":4691'
    expect_json '"event":"message","id":5521'
    expect_transcript '< HC'
    expect_json '"event":"init"'
    [ "$(grep -c '"id":5507' "$E2E_TMP/host.json")" = 1 ] || fail "machine initialised not said once"
    expect_json '"request":"move","line":6'
    # The host heard of the start-up's end (the operator note "where", made
    # when the host reported it) only after the homing's ready answer.
    awk '/< HC$/ { h = 1 } h && /> CS$/ { done = 1 } /@ where/ { ok = done; exit } END { exit !ok }' \
      "$E2E_TMP/transcript.txt" || fail "start-up completed before the homing's answer"
    ;;
  startup_unhomed_cancel)
    # The same start-up, the homing question answered Cancel: the driver
    # stays not initialised, tells the host once, and sends no motion; the
    # host ends its program there instead of moving an unhomed machine.
    start_sim --unhomed || exit 1
    printf '%s\ninit\nmove 10 10 10\n' "$PROBE_HEADER" | program
    if run_host "$E2E_TMP/p.prg" --answer 4691=cancel --deadline 10; then
      fail "the host went on after the homing was refused"
    fi
    grep -q 'homing was cancelled' "$E2E_TMP/host.err" || fail "no sentence on the refused homing"
    expect_json '"event":"messagebox","id":4691'
    refuse_json '"event":"init"'
    refuse_json '"id":5507'
    refuse_transcript '< HC'
    # One message says so (4692), and nothing else besides the question.
    expect_json '"event":"message","id":4692'
    [ "$(grep -E '"event":"message(box)?"' "$E2E_TMP/host.json" | grep -vc '"id":4691')" = 1 ] ||
      fail "the host was not told once that the machine is not initialised"
    ;;
  moves)
    start_sim || exit 1
    printf '%s\ninit\nmove 10 20 30\nmoverel 5 5 5\narc 15 35 35 15 30 35 speed 20\nread\n' "$PROBE_HEADER" | program
    run_host "$E2E_TMP/p.prg" || fail "host failed"
    expect_transcript '< MZX10.000000Y20.000000Z30.000000P5T6'
    expect_transcript '> MZSY6'
    expect_transcript '> MovesCirDone'
    expect_json '"request":"read","line":9,"point":\[15.0,35.0,35.0\]'
    # The last event carries the driver's own record of its pauses.
    tail -n 1 "$E2E_TMP/host.json" | tr -d '\r' |
      grep -Eq '^\{"event":"summary",.*"pauses":\{"count":[1-9][0-9]*,"overshoot_mean_ms":[0-9.eE+-]+,"overshoot_median_ms":[0-9.eE+-]+,"overshoot_p99_ms":[0-9.eE+-]+,"overshoot_max_ms":[0-9.eE+-]+\}' ||
      fail "the last event lacks the pause summary"
    ;;
  measure)
    start_sim --noise 0.001 || exit 1
    # The moves between the points go round the block: the simulator stops a
    # move that runs into the part.
    printf '%s\ninit\nmove 20 20 30\nmeasure 20 20 0 0 0 1\nmove 100 -20 30\nmeasure 100 0 -30 0 -1 0\nmove 100 -20 30\nmove 60 75 30\nmove 60 75 -20\nmeasure 80 75 -20 -1 0 0\n' "$PROBE_HEADER" | program
    run_host "$E2E_TMP/p.prg" --report "$(host_path "$E2E_TMP/report")" || fail "host failed"
    expect_json '"event":"report","count":3,"measured":3'
    # Every deviation lies within five standard deviations of the noise.
    awk -F, 'NR > 1 { d = $13 < 0 ? -$13 : $13; if (d > 0.005) bad = 1 } END { exit bad }' \
      "$E2E_TMP/report/report.csv" || fail "a deviation exceeds the noise"
    grep -q '<svg' "$E2E_TMP/report/report.svg" || fail "no SVG report"
    ;;
  missed_surface)
    start_sim || exit 1
    # The touch finds no surface: the error dialog ends the request (the
    # driver's recovery drops it) and the program goes on with the next
    # move; the run ends with status 1, its summary naming the line.
    printf '%s\ninit\nmove 20 20 100\nmeasure 20 20 80 0 0 1\nmove 30 30 100\n' "$PROBE_HEADER" | program
    run_host "$E2E_TMP/p.prg" --deadline 20
    status=$?
    [ "$status" = 1 ] || fail "status $status, not 1, after a missed surface"
    expect_transcript '> EF6023'
    expect_json '"event":"error","text":"6023'
    expect_json '"dropped":true'
    expect_json '"request":"move","line":8'
    expect_json '"event":"point","name":"P1","line":7,.*"measured":null,"deviation":null'
    expect_json '"event":"summary","status":1,.*"failed":\[{"line":7,"request":"measure"'
    ;;
  head)
    # The head reports its angles 0.05 off where it was turned: within 0.1
    # the commanded angles stay what the host reads.
    start_sim --fault head-near=0.05 || exit 1
    printf '%s\ninit\nhead T2\nwait 1500\nreadhead\n' "$PROBE_HEADER" | program
    run_host "$E2E_TMP/p.prg" || fail "host failed"
    expect_transcript '< PPA90.000000B90.000000'
    expect_transcript '> PQA90.0500B89.9500'
    expect_json '"request":"head","line":6'
    expect_json '"request":"readhead","line":8,"point":null,.*"angles":\[-90.0,-90.0\]'
    ;;
  unknown_probe)
    start_sim || exit 1
    printf 'units mm\ntip X1 number 1 diameter 2\nprobe NOSUCH tips X1\ninit\nwait 1500\n' | program
    run_host "$E2E_TMP/p.prg" || fail "host failed"
    expect_transcript '> EF1005'
    expect_json '"event":"error","text":"1005'
    # One error, one dialog: recovery drops what the error overtook.
    [ "$(grep -c '"event":"error"' "$E2E_TMP/host.json")" = 1 ] ||
      fail "$(grep -c '"event":"error"' "$E2E_TMP/host.json") error dialogs for one error"
    ;;
  rack_change)
    start_sim || exit 1
    printf 'units mm\ntip A1 number 1 diameter 3.0\nprobe PROBE2 tips A1\ninit\nhead A1\nwait 3000\n' | program
    run_host "$E2E_TMP/p.prg" --set UseToolChanger=TRUE || fail "host failed"
    expect_transcript '< GetProbeFromRackWithProbeName(Probe2)'
    expect_transcript '> ChangeProbeDone'
    expect_transcript '> ACProbe2'
    ;;
  calibration)
    start_sim || exit 1
    printf '%s\ninit\ncalibrate\n' "$PROBE_HEADER" | program
    run_host "$E2E_TMP/p.prg" || fail "host failed"
    expect_transcript '< CC'
    expect_json '"event":"messagebox","id":0,"style":0'
    expect_transcript '> TE'
    ;;
  manual_hit)
    start_sim || exit 1
    printf '%s\ninit\nmove 50 50 20\n&manualhit\nwait 1500\nsync\n' "$PROBE_HEADER" | program
    # The hand hit comes once the move has ended, when the host has asked
    # for it (a fixed delay is too short when Wine starts slowly).
    when_json '"request":"move","line":6' "hit 50 50 20 0 0 -1"
    run_host "$E2E_TMP/p.prg" || fail "host failed"
    expect_transcript '> MRX50.0000Y50.0000Z1.0000'
    expect_json '"request":"manualhit"'
    ;;
  jog_button)
    # Late answers: the buttons are pressed while a line waits for its
    # answer, which they must not stand in for (the strict simulator fails
    # the run if the next waiting line goes out early).
    start_sim --fault late=300 || exit 1
    printf '%s\ninit\nwait 4000\nclose\n' "$PROBE_HEADER" | program
    when_json '"event":"init"' "panel F1"
    when_json '"event":"init"' "panel F4"
    run_host "$E2E_TMP/p.prg" || fail "host failed"
    expect_json '"event":"command","id":4030'
    expect_json '"event":"command","id":933'
    ;;
  pause_continue)
    # Late answers, as for the jog buttons: the continue notice comes while
    # a line waits for its answer and must not stand in for it.
    start_sim --fault late=300 || exit 1
    printf '%s\ninit\nwait 4000\nmove 10 10 10\nclose\n' "$PROBE_HEADER" | program
    (
      for _ in $(seq 300); do
        grep -q '"event":"init"' "$E2E_TMP/host.json" 2>/dev/null && break
        sleep 0.1
      done
      operator "pause" >/dev/null
      sleep 0.5
      operator "continue" >/dev/null
    ) &
    run_host "$E2E_TMP/p.prg" || fail "host failed"
    expect_transcript '> ZZZZ'
    expect_transcript '> ZCZZ'
    expect_json '"request":"move","line":7'
    ;;
  stop_mid_move | stop_move_late)
    # A stop while a move runs drops the move; with late answers the
    # stopped move's "MZSY600" still comes, before the stop's own "CS", and
    # must neither complete anything nor release the driver.
    late=()
    [ "$NAME" = stop_move_late ] && late=(--fault late-after-stop=300)
    SIM_SCALE=1 start_sim "${late[@]}" || exit 1
    # The long move runs in free air (a move into the part would stop at
    # contact with a collision error).
    printf '%s\ninit\n&move 100 75 350 speed 10\nwait 500\nstop\nwait 1000\nmove 100 75 100\n' "$PROBE_HEADER" | program
    run_host "$E2E_TMP/p.prg" || fail "host failed"
    expect_transcript '< ZA'
    refuse_json '"request":"move","line":6'
    expect_json '"request":"move","line":10'
    if [ "$NAME" = stop_move_late ]; then
      grep -A1 '! late answer after stop' "$E2E_TMP/transcript.txt" | grep -q '> MZSY600' ||
        fail "the stopped move's answer did not come late"
    fi
    ;;
  stop_measure_late)
    # A stop while the probe searches, from a controller that still sends
    # the answers the stop drops (the hit) before the stop's own: the host
    # gets no hit and no completion of the measurement, the driver waits for
    # the stop's answer (the strict simulator names a line released by the
    # late hit), and the next move and read complete.
    SIM_SCALE=1 start_sim --fault late-after-stop=300 || exit 1
    printf '%s\ninit\nmove 100 75 30\n&measure 100 75 0 0 0 1 touch 1 prehit 25\nwait 1500\nstop\nwait 1000\nmove 100 75 40\nread\n' \
      "$PROBE_HEADER" | program
    run_host "$E2E_TMP/p.prg" || fail "host failed"
    awk '/< MMX/ { m = 1 } /< ZA$/ { if (m) z = 1 } /! late answer after stop/ { if (z) ok = 1 } END { exit !ok }' \
      "$E2E_TMP/transcript.txt" || fail "the stop did not fall inside the measurement with a late answer"
    refuse_json '"request":"measure"'
    refuse_json '"event":"hit"'
    expect_json '"request":"read","line":12,"point":\[100.0,75.0,40.0\]'
    ;;
  inch_arcs)
    # An inch program: every speed reaches the controller in millimetres,
    # the arc's as well as the line's (2 in/s is 50.8 mm/s, already set by
    # the move, so the arc sends no speed of its own).
    start_sim || exit 1
    printf 'units inch\ntip T1 number 1 diameter 0.08 angles 0 0\nprobe PROBE1 tips T1\ninit\nmove 1 1 1 speed 2\narc 2 2 1 1 2 1 speed 2\narc 1 3 1 1 2 1 speed 1\nread\n' |
      program
    run_host "$E2E_TMP/p.prg" || fail "host failed"
    expect_transcript '< MS50.800000'
    expect_transcript '< PositionOnSphere(C 25.40000000 50.80000000 25.40000000 P 50.80000000 50.80000000 25.40000000 R 0)'
    expect_transcript '< MS25.400000'
    refuse_transcript '< MS[12].000000'
    expect_json '"request":"arc","line":6'
    expect_json '"request":"arc","line":7'
    expect_json '"request":"read","line":8,"point":\[1.0,3.0,1.0\]'
    ;;
  moves_without_mz)
    # UseMZForMove FALSE: moves go out as "MP" (absolute) and "MW"
    # (relative) and complete on their ready answer.
    start_sim || exit 1
    printf '%s\ninit\nmove 10 10 10\nmoverel 5 5 5\nread\n' "$PROBE_HEADER" | program
    run_host "$E2E_TMP/p.prg" --set UseMZForMove=FALSE --deadline 5 || fail "host failed"
    expect_transcript '< MPX10.000000Y10.000000Z10.000000'
    expect_transcript '< MWX15.000000Y15.000000Z15.000000'
    refuse_transcript '< MZ'
    expect_json '"request":"move","line":6'
    expect_json '"request":"moverel","line":7'
    expect_json '"request":"read","line":8,"point":\[15.0,15.0,15.0\]'
    ;;
  foreign_tag)
    # The measurement's approach move is first answered with a tag nobody
    # sent: it releases nothing (the strict simulator names the touch line
    # if it goes out early), and the measurement completes on its own
    # answers.
    start_sim --noise 0 --fault foreign-tag=2 || exit 1
    printf '%s\ninit\nmove 20 20 100\nmeasure 20 20 0 0 0 1 speed 10\nread\n' "$PROBE_HEADER" | program
    run_host "$E2E_TMP/p.prg" || fail "host failed"
    expect_transcript '> MZSY651'
    expect_json '"request":"measure","line":7,"point":\[20.0,20.0,1.0\]'
    refuse_json '"event":"error"'
    ;;
  workpiece_systems)
    start_sim --wps "$E2E_TMP/wps.txt" || exit 1
    printf '%s\ninit\nalign 10 20 30\ncustom 155 W1\ncustom 152 W1\nwait 1000\ncustom 153\ncustom 150\ncustom 151\ncustom 154 %s\\align1\ncustom 999\n' \
      "$PROBE_HEADER" "$(host_path "$E2E_TMP")" | program
    run_host "$E2E_TMP/p.prg" --search-folder "$(host_path "$E2E_TMP")" || fail "host failed"
    grep -q '^W1 1.000000 0.000000 0.000000 0.000000 1.000000 0.000000 0.000000 0.000000 1.000000 10.000000 20.000000 30.000000' "$E2E_TMP/wps.txt" || fail "W1 not stored"
    expect_json '"custom":153,"result":0,"ints":\[1\],"doubles":\[10.0,20.0,30.0,1.0'
    expect_json '"custom":150,"result":0,"ints":\[1\]'
    expect_json '"custom":151,"result":1,"ints":\[77,65,67,72,73,78,69\]'
    expect_json '"custom":154,"result":1'
    # The file lands in the folder named (natively too: a backslash in the
    # path is the folder separator), whole.
    [ "$(wc -c <"$E2E_TMP/align1.aln" 2>/dev/null)" = 218 ] || fail "no 218-byte align1.aln in the folder"
    expect_json '"custom":999,"result":0'
    ;;
  close_with_queued_requests)
    # A move the host does not wait for and a work-piece save queued behind
    # it when the program closes; the controller answers late and the host
    # keeps forwarding its replies after the close. The host's close waits
    # for the move, so the save reaches the controller before "CF", nothing
    # follows "CF" on the wire, and nothing is reported as not done. (The
    # driver's own report of what a close leaves undone is a dialogue test.)
    start_sim --fault late=300 || exit 1
    printf '%s\ninit\nwait 1500\n&move 10 10 10\ncustom 155 W9\nclose\nwait 1500\n' "$PROBE_HEADER" | program
    run_host "$E2E_TMP/p.prg" || fail "host status $?: $(cat "$E2E_TMP/host.err")"
    expect_transcript '< CF'
    awk '/< CF$/ { closed = 1; next } closed && /< / { print; bad = 1 } END { exit bad }' \
      "$E2E_TMP/transcript.txt" >"$E2E_TMP/after_cf.txt" ||
      fail "written after CF: $(cat "$E2E_TMP/after_cf.txt")"
    awk '/< SaveWPSystem\(W9/ { saved = 1 } /< CF$/ { exit !saved } END { if (!saved) exit 1 }' \
      "$E2E_TMP/transcript.txt" || fail "the save did not reach the controller before CF"
    refuse_json 'not done before the close'
    ;;
  faults_split_dribble)
    start_sim --fault split=3 || exit 1
    printf '%s\ninit\nmove 10 10 10\nread\n' "$PROBE_HEADER" | program
    run_host "$E2E_TMP/p.prg" || fail "host failed with split replies"
    refuse_json '"event":"error"'
    expect_answered
    stop_sim
    start_sim --fault dribble || exit 1
    run_host "$E2E_TMP/p.prg" || fail "host failed with dribbled replies"
    refuse_json '"event":"error"'
    ;;
  fault_error_reply)
    start_sim --fault error-on=MZ:2:6141 || exit 1
    printf '%s\ninit\nmove 10 10 10\n&move 20 20 20\nwait 2000\n' "$PROBE_HEADER" | program
    run_host "$E2E_TMP/p.prg"
    status=$?
    [ "$status" = 1 ] || fail "status $status, not 1, after the injected error"
    expect_json '"event":"error","text":"6141 Injected fault on MZ command 2","kind":1'
    expect_json '"event":"summary","status":1,.*"failed":\[{"line":7,"request":"move"'
    expect_transcript '< ZC'
    ;;
  manual_mode)
    # The operator's turn: the move block is closed before the machine goes
    # to the joystick, the manual request completes once the motion has
    # ended, and the driver then says it is in manual mode.
    start_sim || exit 1
    printf '%s\ninit\nmove 10 10 10\ninmanual\nmanual\ninmanual\nread\n' "$PROBE_HEADER" | program
    run_host "$E2E_TMP/p.prg" || fail "host failed"
    expect_json '"inmanual":0'
    expect_json '"request":"manual","line":8'
    expect_json '"request":"read","line":10,"point":\[10.0,10.0,10.0\]'
    # The second query comes after the manual request: the driver is idle.
    [ "$(grep -o '"inmanual":[01]' "$E2E_TMP/host.json" | tail -1)" = '"inmanual":1' ] ||
      fail "the driver is not idle after the manual request"
    expect_transcript '< EI'
    ;;
  manual_scan)
    # A manual scan: positions stream to the scan request while the operator
    # moves the machine; the end of the scan sets the host's scan flags.
    # The readout poll makes its first probe selection while the link is
    # quiet after start-up, before the move opens a motion block: the end of
    # the tip-data list it asks for ("TE") sets the operation state back to
    # idle, which would end a scan already running.
    start_sim || exit 1
    printf '%s\ninit\nwait 1500\nmove 50 50 20\nscan begin\nwait 4000\nscan end\nread\n' "$PROBE_HEADER" | program
    when_json '"request":"scan"' "jog 55 50 20"
    run_host "$E2E_TMP/p.prg" || fail "host failed"
    expect_json '"request":"scan","line":8,"point":\[50.0,50.0,20.0\]'
    expect_json '"request":"scan","line":8,"point":\[55.0,50.0,20.0\]'
    grep '"request":"scan"' "$E2E_TMP/host.json" | grep '"flag"' | tr -d '\n' |
      grep -q '"flag":2,"on":1.*"flag":1,"on":0.*"flag":16,"on":0' || fail "scan flags missing or out of order"
    refuse_json '"positions":0'
    expect_json '"request":"read","line":11,"point":\[55.0,50.0,20.0\]'
    ;;
  acknowledged_requests)
    # Requests the driver acknowledges without controller motion: a
    # controller scan (scan flags, then completion), the rotary table, a
    # tool change and the host's tool notice. The driver stays usable.
    start_sim || exit 1
    printf '%s\ninit\ndccscan\nrotab 90\nchangetool T1\nnotify Probe2\nmove 10 10 10\nread\n' "$PROBE_HEADER" | program
    run_host "$E2E_TMP/p.prg" --set DebugLog=TRUE --set "DebugFile=$(host_path "$E2E_TMP/debug.txt")" ||
      fail "host failed"
    grep '"request":"dccscan"' "$E2E_TMP/host.json" | tr -d '\n' |
      grep -q '"flag":2,"on":1.*"flag":1,"on":0.*"flag":16,"on":0.*"event":"complete"' ||
      fail "dccscan: flags then completion expected"
    expect_json '"request":"rotab","line":7'
    expect_json '"request":"changetool","line":8'
    expect_json '"request":"notify","line":9'
    grep -q 'move rotab angle=90.000000' "$E2E_TMP/debug.txt" || fail "no rotary-table trace"
    grep -q 'driver_notify_tool .*tool=Probe2' "$E2E_TMP/debug.txt" || fail "no tool-notice trace"
    refuse_transcript '< .*90.0*$'
    expect_json '"request":"read","line":11,"point":\[10.0,10.0,10.0\]'
    refuse_json '"event":"error"'
    ;;
  setup)
    # The setup sheet, driven by a script (the sheet runs without a window
    # system natively): OK stores what was typed, Cancel stores nothing, and
    # the driver keeps working after either.
    start_sim || exit 1
    printf '%s\ninit\nsetup\nmove 10 10 10\nread\n' "$PROBE_HEADER" | program
    for answer in ok cancel; do
      printf 'page 0\nset 3168 250\nset 3165 123.5\n%s\n' "$answer" >"$E2E_TMP/setup.txt"
      rm -f "$E2E_TMP/store.ini"
      DROVA_SETUP_SCRIPT="$(host_path "$E2E_TMP/setup.txt")" run_host "$E2E_TMP/p.prg" ||
        fail "host failed ($answer)"
      expect_json '"request":"read","line":8,"point":\[10.0,10.0,10.0\]'
      if [ "$answer" = ok ]; then
        grep -q '^ReadoutInterval=250$' "$E2E_TMP/store.ini" || fail "OK did not store the readout interval"
        grep -q '^MaxSpeed=123.5' "$E2E_TMP/store.ini" || fail "OK did not store the maximum speed"
      else
        grep -q '^ReadoutInterval=500$' "$E2E_TMP/store.ini" || fail "Cancel changed the readout interval"
        ! grep -q '^MaxSpeed=123.5' "$E2E_TMP/store.ini" || fail "Cancel stored the maximum speed"
      fi
    done
    ;;
  unreachable)
    # A port nobody listens on. Not one freed by a simulator: a simulator of
    # a test running beside this one could be given it, and this host would
    # take that test's connection. Port 1 (tcpmux) has no listener on a
    # development machine.
    SIM_PORT=1
    : >"$E2E_TMP/transcript.txt"
    printf 'units mm\ninit\n' | program
    if run_host "$E2E_TMP/p.prg" --deadline 5; then fail "host succeeded without a controller"; fi
    grep -q 'unreachable' "$E2E_TMP/host.err" || fail "no clear sentence: $(cat "$E2E_TMP/host.err")"
    ;;
  *)
    echo "unknown scenario $NAME" >&2
    exit 2
    ;;
esac
stop_sim
# Every transcript keeps the strict simulator's rules, and every line that
# waits for an answer got one.
expect_answered
E2E_PASSED=1
echo "PASS $NAME"
