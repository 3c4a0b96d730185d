#!/bin/sh
# Takes screenshots of the setup sheet's three pages under Xvfb with the
# Windows build's GUI test program, into docs/ as PNG.
#   screenshots.sh <setup_gui.exe> <output folder>
set -eu
program=$1
out=$2
here=$(dirname "$0")
mkdir -p "$out"
for page in 0 1 2; do
  name=$(echo "setup-controller setup-axes setup-debug" | cut -d' ' -f$((page + 1)))
  display_file=$(mktemp)
  DROVA_GUI_DISPLAY_FILE=$display_file sh "$here/run_gui_tests.sh" "$program" --show $page 6000 &
  runner=$!
  sleep 5
  display=$(cat "$display_file")
  rm -f "$display_file"
  DISPLAY=:$display import -window root "$out/$name.full.png"
  wait $runner || true
  convert "$out/$name.full.png" -trim +repage "$out/$name.png"
  rm -f "$out/$name.full.png"
done
