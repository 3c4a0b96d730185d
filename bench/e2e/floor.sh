#!/usr/bin/env bash
# The end-to-end floor: the demo program and a long generated program run
# through drova-host, the driver library and drova-sim (time scale high, so
# the simulated machine's motion costs nothing); the floor of each run is
# counted from the simulator's transcript (floor.awk) and set against the
# wall time and the CPU time of the host process. Natively, each run's
# transcript is replayed once more by dialogue-floor, which does only the
# pauses, sends and receives of that dialogue: its CPU per line is what the
# machine itself charges for the dialogue's shape.
#
#   floor.sh NATIVE_BIN [WINDOWS_BIN] [--tested=TESTED_WINDOWS_BIN] [--quick]
#
# NATIVE_BIN holds drova-sim, drova-host and libdrova.so; WINDOWS_BIN, when
# given, drova-host.exe and DROVA.dll, run under Wine ($WINEPREFIX) against
# the native simulator; TESTED_WINDOWS_BIN the same programs of the build
# that the tests run and the package ships, run the same way beside them.
# Every run's host reports the driver's own pause summary (--json, the
# "pauses" field of the last event, "summary"); a second table sets the session beside the bare
# dialogue and shows that summary. --quick runs only a short program natively and
# checks that it stays within 10 % of the floor (the smoke run of ./run test).
#
# Writes a Markdown table to standard output and every run's files
# (transcript, host output, program) to $E2E_WORK (default: a new folder
# under ${TMPDIR:-/tmp}, named on standard error). Exit status 1 when a run
# fails or misses its target (wall time within 2 % of the floor natively,
# 5 % under Wine). Environment: DROVA_E2E_CYCLES (cycles of the long
# program, default 100), DROVA_E2E_SCALE (simulator time scale, default
# 1000000).
set -u
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
NATIVE_BIN=${1:?usage: floor.sh NATIVE_BIN [WINDOWS_BIN] [--quick]}
shift
WINDOWS_BIN=
TESTED_BIN=
QUICK=0
for a in "$@"; do
  case $a in
    --quick) QUICK=1 ;;
    --tested=*) TESTED_BIN=${a#--tested=} ;;
    *) WINDOWS_BIN=$a ;;
  esac
done
SCALE=${DROVA_E2E_SCALE:-1000000}
CYCLES=${DROVA_E2E_CYCLES:-100}
OPEN_DELAY=500
PAUSE_MS=50
WORK=${E2E_WORK:-$(mktemp -d "${TMPDIR:-/tmp}/drova-floor.XXXXXX")}
mkdir -p "$WORK"
echo "floor.sh: run files in $WORK" >&2

# The host's fixed wait after start-up, read from its source so that the
# floor follows the host.
INIT_TAIL=$(sed -n 's/^constexpr int kStartupTailMs = \([0-9][0-9]*\);.*/\1/p' "$ROOT/host/runner.cpp")
if [[ ! $INIT_TAIL =~ ^[0-9]+$ ]]; then
  echo "floor.sh: cannot find the host's wait after start-up in host/runner.cpp" >&2
  exit 1
fi

SIM_PID=
stop_sim() {
  if [[ -n $SIM_PID ]]; then
    kill "$SIM_PID" 2>/dev/null
    wait "$SIM_PID" 2>/dev/null
    SIM_PID=
  fi
}
trap stop_sim EXIT

# start_sim DIR: drova-sim on a free port, transcript in DIR; sets SIM_PORT.
start_sim() {
  local dir=$1
  "$NATIVE_BIN/drova-sim" --port 0 --operator-port -1 --time-scale "$SCALE" \
    --transcript "$dir/transcript.txt" >"$dir/sim.out" 2>"$dir/sim.err" </dev/null &
  SIM_PID=$!
  local i
  for i in $(seq 200); do
    grep -q "ready on" "$dir/sim.out" 2>/dev/null && break
    sleep 0.01
  done
  SIM_PORT=$(sed -n 's/.*ready on [0-9.]*:\([0-9]*\) .*/\1/p' "$dir/sim.out")
  [[ -n $SIM_PORT ]] || { echo "floor.sh: drova-sim did not get ready" >&2; cat "$dir/sim.err" >&2; return 1; }
}

# CPU ticks (user + system) of the wineserver of $WINEPREFIX, or nothing.
# The server runs in /tmp/.wine-UID/server-DEV-INODE of the prefix.
wineserver_ticks() {
  local want pid
  local dev ino
  read -r dev ino <<<"$(stat -c '%d %i' "$WINEPREFIX" 2>/dev/null)" || return 0
  [[ -n $ino ]] || return 0
  want=$(printf 'server-%x-%x' "$dev" "$ino")
  for pid in $(pgrep -u "$(id -u)" wineserver 2>/dev/null); do
    if [[ $(readlink "/proc/$pid/cwd" 2>/dev/null) == */"$want" ]]; then
      awk '{ print $14 + $15 }' "/proc/$pid/stat"
      return 0
    fi
  done
}

# run_case NAME PROGRAM MODE WAITS [host options...]: one run; MODE native
# or wine. Sets RESULT (floor.awk's line plus wall, cpu, server ticks).
run_case() {
  local name=$1 program=$2 mode=$3 waits=$4
  shift 4
  local dir=$WORK/$name
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$program" "$dir/program.prg"
  local host store prg sep
  if [[ $mode == wine* ]]; then
    local bin=$WINDOWS_BIN
    [[ $mode == wine-tested ]] && bin=$TESTED_BIN
    host=(wine "$bin/drova-host.exe")
    store="Software\\DrovaFloor\\$name"
    prg="Z:${dir//\//\\}\\program.prg"
    sep='\'
  else
    host=("$NATIVE_BIN/drova-host")
    store=$dir/store.ini
    prg=$dir/program.prg
    sep=/
  fi
  # The settings every run sets, for the simulator on SIM_PORT.
  common() {
    COMMON=(--store "$store" --set "TcpipPort=$SIM_PORT" --set TcpipIPAddress=127.0.0.1
            --set "TCPOpenDelay=$OPEN_DELAY" --set DebugLog=FALSE --set DebugWindow=FALSE
            --box-dwell 0 --deadline 60 --json)
  }
  # A first start writes every default setting into the store (tens of file
  # rewrites); an installed driver starts from a kept store, so the measured
  # run does too. It has a simulator of its own.
  mkdir -p "$dir/first"
  printf 'units mm\ninit\nclose\n' >"$dir/first/program.prg"
  start_sim "$dir/first" || return 1
  common
  DROVA_REGISTRY=$store "${host[@]}" "${COMMON[@]}" "${prg/program.prg/first${sep}program.prg}" \
    >"$dir/first/host.out" 2>&1
  stop_sim
  start_sim "$dir" || return 1
  common
  local ticks_before ticks_after
  ticks_before=$([[ $mode == wine* ]] && wineserver_ticks)
  local TIMEFORMAT='%3R %3U %3S' times status=0
  # The host's output goes to a file; `time` reports the host process (under
  # Wine: the Windows process, which the wine command becomes) and its
  # children.
  times=$( { time DROVA_REGISTRY=$store "${host[@]}" "${COMMON[@]}" "$@" "$prg" \
              >"$dir/host.out" 2>"$dir/host.err"; } 2>&1 ) || status=$?
  ticks_after=$([[ $mode == wine* ]] && wineserver_ticks)
  stop_sim
  if [[ $status != 0 ]] || ! grep -q ' < CF$' "$dir/transcript.txt"; then
    echo "floor.sh: $name did not run through (see $dir)" >&2
    tail -n 5 "$dir/host.err" >&2
    return 1
  fi
  local wall user sys
  read -r wall user sys <<<"$(tail -n 1 <<<"$times")"
  local floor
  floor=$(awk -v open_delay="$OPEN_DELAY" -v init_tail="$INIT_TAIL" -v waits="$waits" \
    -f "$HERE/floor.awk" "$dir/transcript.txt")
  local server=""
  if [[ -n $ticks_before && -n $ticks_after ]]; then
    server=$(awk -v a="$ticks_before" -v b="$ticks_after" -v hz="$(getconf CLK_TCK)" \
      'BEGIN { printf "%.3f", (b - a) / hz }')
  fi
  # The machine's own cost of the same dialogue's shape (its pauses, sends
  # and receives, with no driver and no host), natively only.
  local bare="" bare_wall="" bare_sleep=""
  if [[ $mode == native && $QUICK == 0 && -x $NATIVE_BIN/dialogue-floor ]]; then
    local replay
    replay=$("$NATIVE_BIN/dialogue-floor" "$dir/transcript.txt" "$OPEN_DELAY" 2>"$dir/bare.err")
    bare=$(sed -n 's/.*per_line_us=\([0-9.]*\).*/\1/p' <<<"$replay")
    bare_wall=$(sed -n 's/.*wall_ms=\([0-9.]*\).*/\1/p' <<<"$replay")
    bare_sleep=$(sed -n 's/.*sleep_median_ms=\([0-9.]*\) sleep_p99_ms=\([0-9.]*\) sleep_max_ms=\([0-9.]*\).*/\1\/\2\/\3/p' <<<"$replay")
  fi
  # The driver's own pause summary, from the host's last event ("summary").
  local pauses
  pauses=$(grep '"event":"summary"' "$dir/host.out" | tail -n 1 | tr -d '\r' |
    sed -E 's/.*"pauses":\{"count":([0-9]+),"overshoot_mean_ms":([-0-9.eE+]+),"overshoot_median_ms":([-0-9.eE+]+),"overshoot_p99_ms":([-0-9.eE+]+),"overshoot_max_ms":([-0-9.eE+]+)\}.*/pauses=\1 over_mean=\2 over_median=\3 over_p99=\4 over_max=\5/')
  [[ $pauses == pauses=* ]] || pauses="pauses="
  RESULT="$floor wall=$wall user=$user sys=$sys server=$server bare=$bare bare_wall=$bare_wall bare_sleep=$bare_sleep $pauses"
  echo "$RESULT" >"$dir/result.txt"
}

field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }

# Ratios of one result: wall ÷ floor (process), session ÷ floor, CPU per
# line in µs and per line ÷ the line pause.
row() {
  local label=$1 r=$2 target=$3
  awk -v label="$label" -v target="$target" -v pause="$PAUSE_MS" \
      -v w="$(field written "$r")" -v rcv="$(field received "$r")" \
      -v fl="$(field floor "$r")" -v se="$(field session "$r")" -v wall="$(field wall "$r")" \
      -v u="$(field user "$r")" -v s="$(field sys "$r")" -v srv="$(field server "$r")" \
      -v pw="$(field paused_writes "$r")" -v idle="$(field host_idle "$r")" \
      -v bare="$(field bare "$r")" 'BEGIN {
    lines = w + rcv
    ratio = wall * 1000 / fl
    cpu = (u + s) * 1e6 / lines
    printf "| %s | %d + %d | %d | %.0f | %.3f | %.3f | **%.4f** | %.4f | %.3f | %.1f | %.2e |", label, w, rcv, pw,
      idle, fl / 1000, wall, ratio, se / fl, u + s, cpu, cpu / (pause * 1000)
    if (bare != "") printf " %.1f | %.1f |", bare, cpu - bare; else printf " – | – |"
    if (srv != "") printf " %s |", srv; else printf " – |"
    printf " %s |\n", ratio <= 1 + target ? "within " target * 100 " %" : "**missed " target * 100 " %**"
  }'
}

ratio_ok() {
  awk -v wall="$(field wall "$1")" -v fl="$(field floor "$1")" -v t="$2" \
    'BEGIN { exit !(wall * 1000 / fl <= 1 + t && fl > 0) }'
}

LONG=$WORK/long.prg
bash "$HERE/long_program.sh" "$([[ $QUICK == 1 ]] && echo 5 || echo "$CYCLES")" >"$LONG"
DEMO=$ROOT/samples/demo.prg
# The demo's one host wait ("wait 1000") begins once custom 152 has written
# its read request.
DEMO_WAITS="1000:ReadWPSystem("
rc=0
rows=()

if [[ $QUICK == 1 ]]; then
  # A smoke run beside other tests on a loaded machine: it checks that the
  # whole chain runs and that nothing waits far beyond the floor (a loop
  # that wakes late, a reply that hangs), not the 2 % of ./run bench.
  run_case quick "$LONG" native "" || exit 1
  if ! ratio_ok "$RESULT" 0.10; then
    echo "floor.sh: short program: wall time more than 10 % above the floor: $RESULT" >&2
    exit 1
  fi
  echo "end-to-end smoke: $RESULT"
  exit 0
fi

header='| run | lines written + received | paused writes | host idle ms | floor s | wall s | wall ÷ floor | session ÷ floor | host CPU s | CPU µs per line | per line ÷ 50 ms | bare dialogue µs per line | above the bare dialogue µs per line | wineserver CPU s | target |
|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|'
declare -A RES
# Under Wine the runs share one server for the prefix. Started here when
# none runs, it stays for a while after the last Wine process, so the runs
# do not each pay the server's start (a Windows machine has it running).
if [[ -n $WINDOWS_BIN ]]; then
  wineserver -p5 >/dev/null 2>&1 || true
fi
MODES=(native)
[[ -n $WINDOWS_BIN ]] && MODES+=(wine)
[[ -n $WINDOWS_BIN && -n $TESTED_BIN ]] && MODES+=(wine-tested)
label() { [[ $1 == wine-tested ]] && echo "wine, tested build" || echo "$1"; }
for m in "${MODES[@]}"; do
  target=0.02
  [[ $m == wine* ]] && target=0.05
  for p in demo long; do
    prog=$DEMO waits=$DEMO_WAITS
    [[ $p == long ]] && prog=$LONG waits=""
    if run_case "$m-$p" "$prog" "$m" "$waits"; then
      RES[$m-$p]=$RESULT
      rows+=("$(row "$(label "$m"), $p" "$RESULT" "$target")")
      ratio_ok "$RESULT" "$target" || rc=1
    else
      rows+=("| $(label "$m"), $p | run failed (see $WORK/$m-$p) | | | | | | | | | | | | | |")
      rc=1
    fi
  done
done

echo "$header"
printf '%s\n' "${rows[@]}"
echo
# Marginal CPU per line: the long run less the demo, which takes away what
# every run pays once (process start, loading the driver, the settings).
for m in "${MODES[@]}"; do
  a=${RES[$m-demo]:-} b=${RES[$m-long]:-}
  [[ -n $a && -n $b ]] || continue
  awk -v m="$(label "$m")" -v pause="$PAUSE_MS" \
      -v la="$(( $(field written "$a") + $(field received "$a") ))" \
      -v lb="$(( $(field written "$b") + $(field received "$b") ))" \
      -v ca="$(awk -v u="$(field user "$a")" -v s="$(field sys "$a")" 'BEGIN { print u + s }')" \
      -v cb="$(awk -v u="$(field user "$b")" -v s="$(field sys "$b")" 'BEGIN { print u + s }')" 'BEGIN {
    per = (cb - ca) * 1e6 / (lb - la)
    printf "- %s, the long run less the demo: %.3f s of host CPU for %d more lines, %.1f µs a line, %.2e of the line pause.\n",
      m, cb - ca, lb - la, per, per / (pause * 1000)
  }'
done
echo

# The goals of the pacing, per run: natively the session within 0.3 % of
# the bare dialogue's own session (dialogue-floor's replay of the same
# transcript, which has no host waits: its floor is the run's floor less the
# host's idle time), under Wine the session within 1.5 % of the floor; the
# driver's pauses past their deadlines by a median of at most 0.3 ms and a
# 99th percentile of at most 1 ms, from the driver's own summary.
echo '| run | session ÷ floor | bare dialogue session ÷ its floor | session goal | pauses (driver) | overshoot mean ms | median ms | 99th percentile ms | max ms | overshoot goal | bare dialogue sleeps late by, median / p99 / max ms |'
echo '|---|---:|---:|---|---:|---:|---:|---:|---:|---|---:|'
for m in "${MODES[@]}"; do
  for p in demo long; do
    r=${RES[$m-$p]:-}
    [[ -n $r ]] || continue
    awk -v label="$(label "$m"), $p" -v mode="$m" -v se="$(field session "$r")" -v fl="$(field floor "$r")" \
        -v idle="$(field host_idle "$r")" -v bw="$(field bare_wall "$r")" -v n="$(field pauses "$r")" \
        -v mean="$(field over_mean "$r")" -v med="$(field over_median "$r")" \
        -v p99="$(field over_p99 "$r")" -v mx="$(field over_max "$r")" \
        -v bs="$(field bare_sleep "$r")" 'BEGIN {
      ratio = se / fl
      printf "| %s | %.4f |", label, ratio
      if (bw != "") {
        bare = bw / (fl - idle)
        printf " %.4f | %s |", bare, ratio <= bare + 0.003 ? "met (≤ bare + 0.3 %)" : "**missed** (bare + 0.3 %)"
      } else if (mode ~ /^wine/) {
        printf " – | %s |", ratio <= 1.015 ? "met (≤ 1.015)" : "**missed** (1.015)"
      } else printf " – | – |"
      if (n != "") {
        printf " %d | %.3f | %.3f | %.3f | %.3f | %s |", n, mean, med, p99, mx,
          (med <= 0.3 && p99 <= 1.0) ? "met" : "**missed**"
      } else printf " – | – | – | – | – | no summary |"
      if (bs != "") { gsub("/", " / ", bs); printf " %s |\n", bs } else printf " – |\n"
    }'
  done
done
exit $rc
