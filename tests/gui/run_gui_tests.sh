#!/bin/sh
# Runs a GUI test program under Wine on an Xvfb display of its own: picks a
# free display number, starts Xvfb, runs the program, stops Xvfb by its
# process id. Extra arguments go to the program.
#   run_gui_tests.sh <program.exe> [args...]
set -u
program=$1
shift
display=
for n in $(seq 91 140); do
  if [ ! -e /tmp/.X11-unix/X$n ] && [ ! -e /tmp/.X$n-lock ]; then
    display=$n
    break
  fi
done
if [ -z "$display" ]; then
  echo "no free X display number" >&2
  exit 1
fi
# A caller that needs the display (screenshots) names a file to get it.
if [ -n "${DROVA_GUI_DISPLAY_FILE:-}" ]; then echo "$display" >"$DROVA_GUI_DISPLAY_FILE"; fi
Xvfb :$display -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null; wait $xvfb_pid 2>/dev/null' EXIT INT TERM
for i in $(seq 1 50); do
  [ -e /tmp/.X11-unix/X$display ] && break
  sleep 0.1
done
DISPLAY=:$display WINEDEBUG=-all wine "$program" "$@"
