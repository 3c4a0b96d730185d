#!/bin/sh
# Runs a GUI test program under Wine on an Xvfb display of its own and stops
# Xvfb by its process id afterwards. Extra arguments go to the program.
#   run_gui_tests.sh <program.exe> [args...]
#
# Xvfb picks the display number itself (-displayfd) and writes it once it
# accepts connections: two scripts started at the same time can never share
# a server, which the first to finish would take away from the other.
set -u
program=$1
shift
work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display=
for i in $(seq 1 100); do
  display=$(sed -n 's/^\([0-9][0-9]*\)$/\1/p' "$work/display")
  [ -n "$display" ] && break
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$display" ]; then
  echo "Xvfb named no display within 10 s" >&2
  exit 1
fi
# A caller that needs the display (screenshots) names a file to get it.
if [ -n "${DROVA_GUI_DISPLAY_FILE:-}" ]; then echo "$display" >"$DROVA_GUI_DISPLAY_FILE"; fi
DISPLAY=:$display WINEDEBUG=-all wine "$program" "$@"
