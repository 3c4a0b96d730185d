#!/usr/bin/env bash
# The host's controller connect end to end: drova-host (natively, or
# drova-host.exe under Wine) against a listener of the test's own
# (kit-listener), with the connection's own time-out set to 100 + 2000 ms.
#   connect_e2e.sh refused|backlog-full LISTENER BIN [HOST_CMD...]
# refused: nothing listens on the port; the host ends at once, saying that
# the controller at 127.0.0.1:PORT refused the connection.
# backlog-full: the listener's accept queue is full, so the handshake never
# completes; the host ends at the bound, well before its --deadline would
# matter, saying that the controller did not accept the connection.
set -u
CASE=$1
LISTENER=$2
shift 2
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../e2e/lib.sh"
e2e_scenario "connect_$CASE" "$@"
: >"$E2E_TMP/host.json"
: >"$E2E_TMP/transcript.txt"
: >"$E2E_TMP/sim.err"

kind=refusing
[ "$CASE" = backlog-full ] && kind=backlog-full
mkfifo "$E2E_TMP/listener.in"
"$LISTENER" "$kind" <"$E2E_TMP/listener.in" >"$E2E_TMP/listener.out" 2>"$E2E_TMP/listener.err" &
listener_pid=$!
exec 9>"$E2E_TMP/listener.in"
stop_listener() { exec 9>&-; wait "$listener_pid" 2>/dev/null; }
for _ in $(seq 100); do
  grep -q '^ready on ' "$E2E_TMP/listener.out" && break
  sleep 0.1
done
SIM_PORT=$(sed -n 's/^ready on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$E2E_TMP/listener.out")
[ -n "$SIM_PORT" ] || { stop_listener; fail "the listener did not start: $(cat "$E2E_TMP/listener.err")"; }

printf 'units mm\ninit\n' | program
prg=$(host_path "$E2E_TMP/p.prg")
# An unbounded connect would hang for minutes: stopped at 60 s.
HOST_CMD="timeout 60 ${HOST_CMD:-$BIN/drova-host}"
start=$(date +%s%N)
if run_host "$prg" --set TCPOpenDelay=100 --set CtrlTCPTimeout=2000 --deadline 8; then
  stop_listener
  fail "the host succeeded without a controller"
fi
took_ms=$((($(date +%s%N) - start) / 1000000))
stop_listener
where="the controller at 127.0.0.1:$SIM_PORT"
if [ "$CASE" = refused ]; then
  grep -q "$where refused the connection" "$E2E_TMP/host.err" || fail "no sentence naming $where"
  # The host's own start-up (Wine's included) and nothing more.
  [ "$took_ms" -lt 15000 ] || fail "the refusal took $took_ms ms"
else
  grep -q "$where did not accept the connection within 2100 ms" "$E2E_TMP/host.err" ||
    fail "no sentence naming $where and the bound"
  [ "$took_ms" -lt 20000 ] || fail "the connect took $took_ms ms"
fi
grep -q 'unreachable' "$E2E_TMP/host.err" || fail "the run did not end as unreachable"
E2E_PASSED=1
echo "PASS connect $CASE ($took_ms ms)"
