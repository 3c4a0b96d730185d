# The recorded dialogues: for each name the part program, the simulator's
# options, the host's options and what the operator does while it is
# recorded. Sourced by record.sh and replay.sh after tests/e2e/lib.sh.
#
# Every dialogue runs with ReadoutInterval=0: the readout poll runs on a
# timer, and without it the lines on the wire depend only on the dialogue,
# so a replay can demand every line. (The replay itself also copes with a
# poll; see sim/replay.h.)
DIALOGUES="demo startup_unhomed moves measure missed_surface head unknown_probe rack_change
calibration manual_hit jog_button pause_continue stop_mid_move workpiece_systems fault_error_reply
garbage_and_overlong error_storm"

# dialogue NAME: sets PROGRAM (text), SIM_OPTS and HOST_OPTS (arrays),
# SIM_SCALE, OPERATOR (a function run beside the host while recording) and
# HOST_STATUS (the host's exit status: 1 where a request fails).
dialogue() {
  HOST_STATUS=0
  SIM_OPTS=()
  HOST_OPTS=(--set ReadoutInterval=0)
  SIM_SCALE=20
  OPERATOR=true
  case "$1" in
    demo) PROGRAM=$(cat "$ROOT/samples/demo.prg") ;;
    startup_unhomed)
      SIM_OPTS=(--unhomed)
      PROGRAM="$PROBE_HEADER
init"
      ;;
    moves)
      PROGRAM="$PROBE_HEADER
init
move 10 20 30
moverel 5 5 5
arc 15 35 35 15 30 35 speed 20
&move 50 50 50
&moverel 0 10 0
sync
read"
      ;;
    measure)
      PROGRAM="$PROBE_HEADER
init
move 20 20 30
measure 20 20 0 0 0 1
move 100 -20 30
measure 100 0 -30 0 -1 0
move 100 -20 30
move 60 75 30
move 60 75 -20
measure 80 75 -20 -1 0 0"
      ;;
    missed_surface)
      HOST_STATUS=1
      PROGRAM="$PROBE_HEADER
init
move 20 20 100
&measure 20 20 80 0 0 1
wait 1000
move 20 20 50
read"
      ;;
    head)
      PROGRAM="$PROBE_HEADER
init
head T2
readhead
activate T1
head T1
readhead"
      ;;
    unknown_probe)
      HOST_STATUS=1
      PROGRAM='units mm
tip X1 number 1 diameter 2
probe NOSUCH tips X1
init
&head X1
wait 1000'
      ;;
    rack_change)
      HOST_OPTS+=(--set UseToolChanger=TRUE)
      PROGRAM='units mm
tip A1 number 1 diameter 3.0
probe PROBE2 tips A1
init
head A1
wait 1000'
      ;;
    calibration)
      PROGRAM="$PROBE_HEADER
init
calibrate"
      ;;
    manual_hit)
      PROGRAM="$PROBE_HEADER
init
move 50 50 20
&manualhit
sync
read"
      OPERATOR=operator_manual_hit
      ;;
    jog_button)
      PROGRAM="$PROBE_HEADER
init
wait 2500"
      OPERATOR=operator_jog
      ;;
    pause_continue)
      SIM_SCALE=1
      PROGRAM="$PROBE_HEADER
init
move 20 20 30
move 120 100 30 speed 50
read"
      OPERATOR=operator_pause
      ;;
    stop_mid_move)
      SIM_SCALE=1
      PROGRAM="$PROBE_HEADER
init
&move 100 75 -500 speed 10
wait 500
stop
wait 500
move 100 75 100
read"
      ;;
    workpiece_systems)
      SIM_OPTS=(--wps "$E2E_TMP/wps.txt")
      rm -f "$E2E_TMP/wps.txt"
      PROGRAM="$PROBE_HEADER
init
align 10 20 30
custom 155 W1
custom 152 W1
wait 500
custom 153
custom 150
custom 151
custom 152 NOSUCH
wait 500"
      ;;
    fault_error_reply)
      HOST_STATUS=1
      SIM_OPTS=(--fault error-on=MZ:2:6141)
      PROGRAM="$PROBE_HEADER
init
move 10 10 10
&move 20 20 20
wait 1000
move 30 30 30
read"
      ;;
    garbage_and_overlong)
      SIM_OPTS=(--fault garbage-after=19 --fault overlong-after=21)
      PROGRAM="$PROBE_HEADER
init
move 10 10 10
measure 20 20 0 0 0 1
read"
      ;;
    error_storm)
      PROGRAM="$PROBE_HEADER
init
wait 2000
move 10 10 10
read"
      OPERATOR=operator_storm
      ;;
    *)
      echo "unknown dialogue $1" >&2
      return 2
      ;;
  esac
}

# Operator actions while a dialogue is recorded (they reach the recording as
# controller lines, so a replay needs none of them).
await() {
  for _ in $(seq 200); do
    grep -q -- "$1" "$E2E_TMP/transcript.txt" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}
operator_manual_hit() { await '< SYMovesComplete' || await '< MZ'; sleep 1; operator "hit 50 50 20 0 0 -1" >/dev/null; }
operator_jog() { await '> ListWPSystems:' && sleep 0.5 && operator "panel F2" >/dev/null && operator "panel F4" >/dev/null; }
operator_pause() {
  await '< MZX120.000000Y100.000000' && operator pause >/dev/null && sleep 0.3 && operator continue >/dev/null
}
operator_storm() {
  await '> ListWPSystems:' || return
  sleep 0.3
  for i in 1 2 3 4 5 6 7; do operator "error 6141 Axis X following error" >/dev/null; done
  for i in 1 2 3; do operator "error $((7000 + i)) Storm error $i" >/dev/null; done
}
