#!/usr/bin/env bash
# The end-to-end floor: the demo program and a long generated program run
# through drova-host, the driver library and drova-sim (time scale high, so
# the simulated machine's motion costs nothing); the floor of each run is
# counted from the simulator's transcript (floor.awk) and set against the
# wall time and the CPU time of the host process. Natively, each run's
# transcript is replayed right after it by dialogue-floor, which does only
# the pauses, sends and receives of that dialogue: its session and its CPU
# per line are what the machine itself charges for the dialogue's shape.
#
#   floor.sh NATIVE_BIN [WINDOWS_BIN] [--tested=TESTED_WINDOWS_BIN] [--quick]
#
# NATIVE_BIN holds drova-sim, drova-host and libdrova.so; WINDOWS_BIN, when
# given, drova-host.exe and DROVA.dll, run under Wine ($WINEPREFIX) against
# the native simulator; TESTED_WINDOWS_BIN the same programs of the build
# that the tests run and the package ships, run the same way beside them.
# Every run's host reports the driver's own pause summary (--json, the
# "pauses" field of the last event, "summary").
#
# Every run is repeated DROVA_E2E_REPETITIONS times (default 3), the
# repetitions interleaved: each round runs the demo and then the long
# program, each natively (with its bare replay), under Wine and with the
# tested build, so that a slow spell of the machine falls on all of them
# alike. The tables give the median of each ratio over the repetitions and
# its noise (half the distance from the smallest to the largest
# repetition); the targets and goals are judged on the medians. A second
# table sets the session beside the bare dialogue and shows the pause
# summary. --quick runs one short program natively, once, and checks that
# it stays within 10 % of the floor (the smoke run of ./run test).
#
# Writes Markdown tables to standard output and every run's files
# (transcript, host output, program) to $E2E_WORK (default: a new folder
# under ${TMPDIR:-/tmp}, named on standard error). Exit status 1 when a run
# fails or the median misses its target (wall time within 2 % of the floor
# natively, 5 % under Wine). Environment: DROVA_E2E_REPETITIONS,
# DROVA_E2E_CYCLES (cycles of the long program, default 100),
# DROVA_E2E_SCALE (simulator time scale, default 1000000).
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
REPS=${DROVA_E2E_REPETITIONS:-3}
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

# run_case NAME STORE PROGRAM MODE WAITS [host options...]: one run; MODE
# native, wine or wine-tested; the repetitions of a run share the settings
# store STORE. Sets RESULT (floor.awk's line plus wall, cpu, server ticks).
run_case() {
  local name=$1 store_name=$2 program=$3 mode=$4 waits=$5
  shift 5
  local dir=$WORK/$name
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$program" "$dir/program.prg"
  local host store prg sep
  if [[ $mode == wine* ]]; then
    local bin=$WINDOWS_BIN
    [[ $mode == wine-tested ]] && bin=$TESTED_BIN
    host=(wine "$bin/drova-host.exe")
    store="Software\\DrovaFloor\\$store_name"
    prg="Z:${dir//\//\\}\\program.prg"
    sep='\'
  else
    host=("$NATIVE_BIN/drova-host")
    store=$WORK/$store_name.ini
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
  # runs do too. It has a simulator of its own, once per store.
  if [[ ! -e $WORK/$store_name.written ]]; then
    mkdir -p "$dir/first"
    printf 'units mm\ninit\nclose\n' >"$dir/first/program.prg"
    start_sim "$dir/first" || return 1
    common
    DROVA_REGISTRY=$store "${host[@]}" "${COMMON[@]}" "${prg/program.prg/first${sep}program.prg}" \
      >"$dir/first/host.out" 2>&1
    stop_sim
    : >"$WORK/$store_name.written"
  fi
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

# stats VALUE...: "median half-spread min max" of the values (empty ones
# left out); the median of an even count is the mean of the middle two.
stats() {
  printf '%s\n' "$@" | awk 'NF { v[++n] = $1 } END {
    if (n == 0) exit
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    m = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    printf "%.6f %.6f %.6f %.6f\n", m, (v[n] - v[1]) / 2, v[1], v[n]
  }'
}

# per_rep KEY EXPR: EXPR (awk, over the fields of one result) for every
# repetition of the run KEY, one value a line.
per_rep() {
  local key=$1 expr=$2 i r
  for ((i = 1; i <= REPS; ++i)); do
    r=${RES[$key-$i]:-}
    [[ -n $r ]] || continue
    awk -v fl="$(field floor "$r")" -v se="$(field session "$r")" -v wall="$(field wall "$r")" \
        -v u="$(field user "$r")" -v s="$(field sys "$r")" -v srv="$(field server "$r")" \
        -v w="$(field written "$r")" -v rcv="$(field received "$r")" -v pw="$(field paused_writes "$r")" \
        -v idle="$(field host_idle "$r")" -v bare="$(field bare "$r")" -v bw="$(field bare_wall "$r")" \
        -v n="$(field pauses "$r")" -v mean="$(field over_mean "$r")" -v med="$(field over_median "$r")" \
        -v p99="$(field over_p99 "$r")" -v mx="$(field over_max "$r")" -v bs="$(field bare_sleep "$r")" \
        "BEGIN { split(bs, b, \"/\"); lines = w + rcv; v = $expr; if (v != \"\") printf \"%.6f\\n\", v }"
  done
}

# median KEY EXPR, noise KEY EXPR, range KEY EXPR FORMAT: one figure of a
# run over its repetitions.
median() { stats $(per_rep "$1" "$2") | awk '{ print $1 }'; }
noise() { stats $(per_rep "$1" "$2") | awk '{ print $2 }'; }
range() { stats $(per_rep "$1" "$2") | awk -v f="$3" '{ printf f " – " f, $3, $4 }'; }
each() { per_rep "$1" "$2" | awk -v f="$3" '{ printf("%s" f, (NR > 1 ? " " : ""), $1) }'; }

LONG=$WORK/long.prg
bash "$HERE/long_program.sh" "$([[ $QUICK == 1 ]] && echo 5 || echo "$CYCLES")" >"$LONG"
DEMO=$ROOT/samples/demo.prg
# The demo's one host wait ("wait 1000") begins once custom 152 has written
# its read request.
DEMO_WAITS="1000:ReadWPSystem("
rc=0

if [[ $QUICK == 1 ]]; then
  # A smoke run beside other tests on a loaded machine: it checks that the
  # whole chain runs and that nothing waits far beyond the floor (a loop
  # that wakes late, a reply that hangs), not the 2 % of ./run bench.
  run_case quick quick "$LONG" native "" || exit 1
  if ! awk -v wall="$(field wall "$RESULT")" -v fl="$(field floor "$RESULT")" \
      'BEGIN { exit !(fl > 0 && wall * 1000 / fl <= 1.10) }'; then
    echo "floor.sh: short program: wall time more than 10 % above the floor: $RESULT" >&2
    exit 1
  fi
  echo "end-to-end smoke: $RESULT"
  exit 0
fi

declare -A RES
# Under Wine the runs share one server for the prefix, started here and kept
# until the last round is done, so that no run pays the server's start (a
# Windows machine has it running): a native run and its bare replay between
# two Wine runs take longer than a server without processes would stay. A
# server of an earlier command is first left to end by itself.
if [[ -n $WINDOWS_BIN ]]; then
  wineserver -w >/dev/null 2>&1 || true
  wineserver -p >/dev/null 2>&1 || true
  trap 'stop_sim; wineserver -k >/dev/null 2>&1' EXIT
fi
MODES=(native)
[[ -n $WINDOWS_BIN ]] && MODES+=(wine)
[[ -n $WINDOWS_BIN && -n $TESTED_BIN ]] && MODES+=(wine-tested)
label() { [[ $1 == wine-tested ]] && echo "wine, tested build" || echo "$1"; }
target_of() { [[ $1 == wine* ]] && echo 0.05 || echo 0.02; }
started=$(date +%s)
for ((rep = 1; rep <= REPS; ++rep)); do
  for p in demo long; do
    prog=$DEMO waits=$DEMO_WAITS
    [[ $p == long ]] && prog=$LONG waits=""
    for m in "${MODES[@]}"; do
      echo "floor.sh: round $rep of $REPS, $(label "$m"), $p" >&2
      if run_case "$m-$p-$rep" "$m-$p" "$prog" "$m" "$waits"; then
        RES[$m-$p-$rep]=$RESULT
      else
        rc=1
      fi
    done
  done
done
minutes=$(awk -v s="$(($(date +%s) - started))" 'BEGIN { printf "%.1f", s / 60 }')

echo "$REPS repetitions of every run, interleaved, in $minutes minutes; each figure is the median of the repetitions, ± its noise (half the spread of the repetitions)."
echo
echo '| run | runs | lines written + received | paused writes | host idle ms | floor s | wall s | wall ÷ floor | ± | session ÷ floor | ± | host CPU s | CPU µs per line | per line ÷ 50 ms | bare dialogue µs per line | above the bare dialogue µs per line | wineserver CPU s | target |'
echo '|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|'
for m in "${MODES[@]}"; do
  target=$(target_of "$m")
  for p in demo long; do
    key=$m-$p
    runs=$(per_rep "$key" 1 | wc -l)
    if ((runs == 0)); then
      echo "| $(label "$m"), $p | run failed (see $WORK/$key-*) |"
      rc=1
      continue
    fi
    ratio=$(median "$key" 'wall * 1000 / fl')
    ratio_noise=$(noise "$key" 'wall * 1000 / fl')
    ((runs == REPS)) || rc=1
    awk -v label="$(label "$m"), $p" -v runs="$runs" -v target="$target" -v pause="$PAUSE_MS" \
        -v w="$(median "$key" w)" -v rcv="$(median "$key" rcv)" -v pw="$(median "$key" pw)" \
        -v idle="$(median "$key" idle)" -v fl="$(median "$key" fl)" -v wall="$(median "$key" wall)" \
        -v ratio="$ratio" -v rn="$ratio_noise" \
        -v sr="$(median "$key" 'se / fl')" -v sn="$(noise "$key" 'se / fl')" \
        -v cpu="$(median "$key" 'u + s')" -v per="$(median "$key" '(u + s) * 1e6 / lines')" \
        -v bare="$(median "$key" 'bare')" -v above="$(median "$key" 'bare == "" ? "" : (u + s) * 1e6 / lines - bare')" \
        -v srv="$(median "$key" 'srv')" 'BEGIN {
      printf "| %s | %d | %.0f + %.0f | %.0f | %.0f | %.3f | %.3f | **%.4f** | %.4f | %.4f | %.4f | %.3f | %.1f | %.2e |",
        label, runs, w, rcv, pw, idle, fl / 1000, wall, ratio, rn, sr, sn, cpu, per, per / (pause * 1000)
      if (bare != "") printf " %.1f | %.1f |", bare, above; else printf " – | – |"
      if (srv != "") printf " %.3f |", srv; else printf " – |"
      mark = ratio <= 1 + target ? "within " target * 100 " %" : "**missed " target * 100 " %**"
      d = 1 + target - ratio
      if (d < 0) d = -d
      if (d <= rn) mark = mark " (within the noise)"
      printf " %s |\n", mark
    }'
    awk -v r="$ratio" -v t="$target" 'BEGIN { exit !(r <= 1 + t) }' || rc=1
  done
done
echo
# Marginal CPU per line: the long run less the demo, which takes away what
# every run pays once (process start, loading the driver, the settings).
for m in "${MODES[@]}"; do
  [[ -n $(per_rep "$m-demo" 1) && -n $(per_rep "$m-long" 1) ]] || continue
  awk -v m="$(label "$m")" -v pause="$PAUSE_MS" \
      -v la="$(median "$m-demo" lines)" -v lb="$(median "$m-long" lines)" \
      -v ca="$(median "$m-demo" 'u + s')" -v cb="$(median "$m-long" 'u + s')" 'BEGIN {
    per = (cb - ca) * 1e6 / (lb - la)
    printf "- %s, the long run less the demo (medians): %.3f s of host CPU for %d more lines, %.1f µs a line, %.2e of the line pause.\n",
      m, cb - ca, lb - la, per, per / (pause * 1000)
  }'
done
echo

# The goals of the pacing, per run, on the medians: natively the session
# within 0.3 % of the bare dialogue's own session (dialogue-floor's replay
# of the same transcript, which has no host waits: its floor is the run's
# floor less the host's idle time), under Wine the session within 1.5 % of
# the floor; the driver's pauses past their deadlines by a median of at most
# 0.3 ms and a 99th percentile of at most 1 ms, from the driver's own
# summary (the median over the repetitions of each run's figure).
echo '| run | session ÷ floor, each run | session ÷ floor | bare dialogue session ÷ its floor | session goal | session above the floor ms | of it, pauses past their deadlines ms | pauses a run | overshoot mean ms | median ms | 99th percentile ms (each run) | max ms (largest) | overshoot goal | bare dialogue sleeps late by, median / p99 / max ms |'
echo '|---|---|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|---|---:|'
for m in "${MODES[@]}"; do
  for p in demo long; do
    key=$m-$p
    [[ -n $(per_rep "$key" 1) ]] || continue
    bare_ratio="" bare_noise=""
    if [[ -n $(per_rep "$key" 'bw == "" ? "" : 1') ]]; then
      bare_ratio=$(median "$key" 'bw == "" ? "" : bw / (fl - idle)')
      bare_noise=$(noise "$key" 'bw == "" ? "" : bw / (fl - idle)')
    fi
    has_pauses=$(per_rep "$key" 'n == "" ? "" : 1')
    awk -v label="$(label "$m"), $p" -v mode="$m" -v each="$(each "$key" 'se / fl' '%.4f')" \
        -v ratio="$(median "$key" 'se / fl')" -v rn="$(noise "$key" 'se / fl')" \
        -v bare="$bare_ratio" -v bn="$bare_noise" -v has="$has_pauses" \
        -v above="$(median "$key" 'se - fl')" -v late="$(median "$key" 'n == "" ? "" : n * mean')" \
        -v n="$(median "$key" 'n == "" ? "" : n')" -v mean="$(median "$key" 'n == "" ? "" : mean')" \
        -v med="$(median "$key" 'n == "" ? "" : med')" -v mn="$(noise "$key" 'n == "" ? "" : med')" \
        -v p99="$(median "$key" 'n == "" ? "" : p99')" -v p99each="$(each "$key" 'n == "" ? "" : p99' '%.3f')" \
        -v mx="$(stats $(per_rep "$key" 'n == "" ? "" : mx') | awk '{ print $4 }')" \
        -v bs1="$(median "$key" 'bs == "" ? "" : b[1]')" -v bs2="$(median "$key" 'bs == "" ? "" : b[2]')" \
        -v bs3="$(median "$key" 'bs == "" ? "" : b[3]')" 'BEGIN {
      printf "| %s | %s | %.4f ± %.4f |", label, each, ratio, rn
      if (bare != "") {
        noise = rn > bn ? rn : bn
        goal = ratio <= bare + 0.003 ? "met (≤ bare + 0.3 %)" : "**missed** (bare + 0.3 %)"
        d = bare + 0.003 - ratio
        if (d < 0) d = -d
        if (d <= noise) goal = goal " (within the noise)"
        printf " %.4f ± %.4f | %s |", bare, bn, goal
      } else if (mode ~ /^wine/) {
        goal = ratio <= 1.015 ? "met (≤ 1.015)" : "**missed** (1.015)"
        d = 1.015 - ratio
        if (d < 0) d = -d
        if (d <= rn) goal = goal " (within the noise)"
        printf " – | %s |", goal
      } else printf " – | – |"
      printf " %.0f |", above
      if (late != "") printf " %.0f |", late; else printf " – |"
      if (has != "") {
        printf " %d | %.3f | %.3f | %.3f (%s) | %.3f | %s |", n, mean, med, p99, p99each, mx,
          (med <= 0.3 && p99 <= 1.0) ? "met" : "**missed**"
      } else printf " – | – | – | – | – | no summary |"
      if (bs1 != "") printf " %.3f / %.3f / %.3f |\n", bs1, bs2, bs3; else printf " – |\n"
    }'
  done
done
exit $rc
