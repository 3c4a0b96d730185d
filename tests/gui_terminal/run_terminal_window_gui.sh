#!/usr/bin/env bash
# Runs the terminal window's GUI check under Wine on a virtual X display of
# its own and takes a screenshot of the desktop while the window shows live
# trace.
#
#   run_terminal_window_gui.sh <wine> <terminal_window_gui.exe> <screenshot.png>
#
# The display is one Xvfb picks itself; Xvfb is stopped by its process id.
# The program keeps the driver's settings in memory, so nothing reaches the
# user's registry. Without ImageMagick's import no screenshot is taken; the
# check still runs.
set -uo pipefail
wine=$1 exe=$2 shot=$3
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

command -v Xvfb >/dev/null || { echo "Xvfb is not installed"; exit 1; }
# Xvfb picks a free display number itself and writes it once it accepts
# connections, so a GUI test started at the same time never shares (and
# loses) this server.
Xvfb -displayfd 3 -screen 0 724x494x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display=""
for _ in $(seq 100); do
  display=$(sed -n 's/^\([0-9][0-9]*\)$/\1/p' "$work/display")
  [[ -n $display ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log"; exit 1; }
  sleep 0.1
done
[[ -n $display ]] || { echo "Xvfb named no display within 10 s"; exit 1; }

export DISPLAY=:$display WINEDEBUG=-all
# Some Wine packages look for their own fonts (Marlett draws the caption
# buttons, Courier is the fixed font) in a folder beside the one they are
# installed in, and draw plain letters and fallback faces instead. Wine also
# takes every font fontconfig lists, so this run's fontconfig lists Wine's
# font folder too; its cache stays in this run's folder.
for fonts in /usr/share/wine/fonts /usr/local/share/wine/fonts /opt/wine-stable/share/wine/fonts; do
  [[ -d $fonts ]] || continue
  cat >"$work/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <cachedir>$work/fontconfig</cachedir>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <dir>$fonts</dir>
</fontconfig>
CONF
  export FONTCONFIG_FILE=$work/fonts.conf
  break
done
# Without a window manager on the display, Wine draws the frame and caption
# itself when this program's windows are not "managed" (a setting for this
# program only).
"$wine" reg add 'HKCU\Software\Wine\AppDefaults\terminal_window_gui.exe\X11 Driver' \
  /v Managed /d N /f >/dev/null 2>&1
"$wine" "$exe" "$(winepath -w "$work/ready" 2>/dev/null || echo "$work/ready")" \
  "$(winepath -w "$work/done" 2>/dev/null || echo "$work/done")" &
gui_pid=$!
for _ in $(seq 400); do
  [[ -e $work/ready ]] && break
  kill -0 "$gui_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ -e $work/ready ]]; then
  sleep 0.5  # let the last paint reach the display
  if command -v import >/dev/null; then
    import -display ":$display" -window root "$shot" && echo "screenshot: $shot"
  else
    echo "ImageMagick's import is not installed: no screenshot"
  fi
fi
touch "$work/done"
wait "$gui_pid"
rc=$?
echo "terminal_window_gui exit status $rc"
exit "$rc"
