# Shared helpers of the end-to-end scripts: start drova-sim on a free port
# and wait for its readiness line, run drova-host against it with a
# temporary settings store, stop the simulator by its process id.
#
# Needs: BIN (folder with drova-sim, drova-host and the driver library).
# HOST_CMD may name another host command (for example "wine drova-host.exe").

E2E_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Under Wine a scenario keeps its settings in the registry key E2E_STORE_KEY
# of the prefix, which another run of the tests (another checkout on the
# same machine) may be using at the same moment: the key gets this script's
# process id, so every run has keys of its own. Scripts that this one
# starts keep the key they are given.
if [ -n "${E2E_STORE_KEY:-}" ] && [ -z "${E2E_STORE_KEY_OWN:-}" ]; then
  E2E_STORE_KEY="${E2E_STORE_KEY}_$$"
  E2E_STORE_KEY_OWN=1
  export E2E_STORE_KEY E2E_STORE_KEY_OWN
fi

e2e_tmp() { E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/drova-e2e.XXXXXX"); }

# e2e_scenario NAME BIN [HOST_CMD...]: what a scenario script is given
# (NAME, BIN, and HOST_CMD when more follows), its own temporary folder, and
# e2e_cleanup on exit.
e2e_scenario() {
  NAME=$1
  BIN=$2
  shift 2
  if [ $# -gt 0 ]; then HOST_CMD="$*"; fi
  e2e_tmp
  trap 'e2e_cleanup' EXIT
}

# The tips and probe at the head of most programs.
PROBE_HEADER='units mm
tip T1 number 1 diameter 2.0 angles 0 0
tip T2 number 2 diameter 2.0 angles -90 -90
probe PROBE1 tips T1,T2'
# program: the part program p.prg of this run, from standard input.
program() { cat >"$E2E_TMP/p.prg"; }

# start_sim [sim options...]: sets SIM_PID, SIM_PORT, OP_PORT. The simulator
# runs strict (it ends the run at the first line the driver sends out of
# turn, see sim/turn_checker.h) unless SIM_STRICT=0. A simulator this
# scenario started before is stopped first: a loop of runs leaves none behind.
start_sim() {
  stop_sim
  local strict=()
  [ "${SIM_STRICT:-1}" = 0 ] || strict=(--strict)
  # Emptied here, not by the simulator's redirection: that happens in the
  # background, and the readiness check below could otherwise still read
  # the line (and port) of a simulator started before in the same folder.
  : >"$E2E_TMP/sim.out"
  "$BIN/drova-sim" --port 0 --time-scale "${SIM_SCALE:-10}" --transcript "$E2E_TMP/transcript.txt" \
    "${strict[@]}" "$@" >"$E2E_TMP/sim.out" 2>"$E2E_TMP/sim.err" </dev/null &
  SIM_PID=$!
  for _ in $(seq 100); do
    grep -q "ready on" "$E2E_TMP/sim.out" 2>/dev/null && break
    sleep 0.05
  done
  SIM_PORT=$(sed -n 's/.*ready on [0-9.]*:\([0-9]*\) .*/\1/p' "$E2E_TMP/sim.out")
  OP_PORT=$(sed -n 's/.* operator [0-9.]*:\([0-9]*\) .*/\1/p' "$E2E_TMP/sim.out")
  if [ -z "$SIM_PORT" ]; then
    echo "drova-sim did not get ready" >&2
    cat "$E2E_TMP/sim.err" >&2
    return 1
  fi
}

# e2e_cleanup: stops the simulator, removes the folder of a passed test
# (E2E_PASSED=1) and, under Wine, deletes the test's own registry key
# (E2E_STORE_KEY, below HKEY_CURRENT_USER). Scenarios trap it on exit.
e2e_cleanup() {
  stop_sim
  # A passed test leaves nothing behind; a failed one keeps its folder
  # (host output, transcript, store) for a look.
  if [ "${E2E_PASSED:-0}" = 1 ] && [ -n "${E2E_TMP:-}" ]; then rm -rf "$E2E_TMP"; fi
  if [ -n "${E2E_STORE_KEY:-}" ]; then
    wine reg delete "HKEY_CURRENT_USER\\$E2E_STORE_KEY" /f >/dev/null 2>&1 || true
  fi
}

stop_sim() {
  if [ -n "${SIM_PID:-}" ]; then
    kill "$SIM_PID" 2>/dev/null || true
    wait "$SIM_PID" 2>/dev/null || true
    SIM_PID=
  fi
}

# operator LINE: one line on the simulator's operator channel; prints the
# answer.
operator() {
  exec 9<>"/dev/tcp/127.0.0.1/$OP_PORT"
  printf '%s\n' "$1" >&9
  read -r -t 5 answer <&9
  exec 9>&-
  echo "$answer"
}

# when_json PATTERN OPERATOR_LINE: in the background, once the host's output
# shows PATTERN (waiting at most 30 s), sends OPERATOR_LINE to the simulator.
when_json() {
  (
    for _ in $(seq 300); do
      grep -q -- "$1" "$E2E_TMP/host.json" 2>/dev/null && break
      sleep 0.1
    done
    operator "$2" >/dev/null
  ) &
}

# run_host PROGRAM [host options...]: runs the host with JSON output into
# $E2E_TMP/host.json; returns the host's exit status.
run_host() {
  local program=$1
  shift
  # Under Wine the store is a registry key (E2E_STORE_KEY), natively a file.
  local store="${E2E_STORE_KEY:-$E2E_TMP/store.ini}"
  DROVA_REGISTRY="$store" ${HOST_CMD:-"$BIN/drova-host"} --store "$store" --set "TcpipPort=$SIM_PORT" \
    --set TcpipIPAddress=127.0.0.1 --deadline 30 --json "$@" "$program" >"$E2E_TMP/host.json" 2>"$E2E_TMP/host.err"
}

fail() {
  echo "FAIL: $*" >&2
  echo "--- host output" >&2; tail -30 "$E2E_TMP/host.json" >&2
  echo "--- host errors" >&2; cat "$E2E_TMP/host.err" >&2
  echo "--- simulator errors" >&2; cat "$E2E_TMP/sim.err" >&2
  echo "--- transcript (end)" >&2; tail -30 "$E2E_TMP/transcript.txt" >&2
  stop_sim
  exit 1
}

expect_json() { grep -q -- "$1" "$E2E_TMP/host.json" || fail "host output lacks $1"; }
expect_transcript() { grep -q -- "$1" "$E2E_TMP/transcript.txt" || fail "transcript lacks $1"; }
# expect_answered: the transcript keeps the strict simulator's rules (the
# driver kept its turn, no motion before start-up, nothing released by an
# answer of a stopped line; drova-sim --check-transcript) and every command
# line that waits for an answer got one.
expect_answered() {
  local problems
  problems=$("$BIN/drova-sim" --check-transcript "$E2E_TMP/transcript.txt") ||
    fail "transcript: $problems"
}
refuse_transcript() { ! grep -q -- "$1" "$E2E_TMP/transcript.txt" || fail "transcript has $1"; }
# host_path PATH: PATH as the host program sees it (a Z: path under Wine).
host_path() {
  case "${HOST_CMD:-}" in
    wine*) printf 'Z:%s' "${1//\//\\}" ;;
    *) printf '%s' "$1" ;;
  esac
}
refuse_json() { ! grep -q -- "$1" "$E2E_TMP/host.json" || fail "host output has $1"; }
