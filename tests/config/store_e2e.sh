#!/usr/bin/env bash
# The settings store end to end: drova-host writes its --set values into a
# store file that is broken in one way or another, then runs a start-up
# through the driver against drova-sim. Usage: store_e2e.sh NAME BIN
#  - corrupt: said once on standard error, once as a JSON note and once in
#    the trace, and every corrupt copy kept under its own name;
#  - a named pipe: refused at once with the reason, never waited on;
#  - a symbolic link: the file it points to is updated, the link and the
#    file's mode stay;
#  - read-only: refused with the reason, left as it was.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../e2e/lib.sh"
e2e_scenario "$@"
start_sim || exit 1
printf '%s\ninit\n' "$PROBE_HEADER" | program
STORE=$E2E_TMP/store.ini
mode_of() { stat -c %a "$1"; }
count() { grep -c -- "$1" "$2" 2>/dev/null; }

# A corrupt store, twice: each copy kept, each run says it once per output.
for n in 1 2; do
  printf 'corrupt %d\n' "$n" >"$STORE"
  kept=$STORE.corrupt
  [ "$n" = 2 ] && kept=$STORE.corrupt.2
  run_host "$E2E_TMP/p.prg" --set DebugLog=TRUE --set "DebugFile=$E2E_TMP/debug$n.txt" ||
    fail "corrupt store $n: the run failed"
  [ "$(cat "$kept" 2>/dev/null)" = "corrupt $n" ] || fail "corrupt store $n: not kept as $kept"
  said="settings store $STORE: not a store file (line 1); kept as $kept"
  [ "$(count "$said" "$E2E_TMP/host.err")" = 1 ] || fail "corrupt store $n: not said once on stderr"
  [ "$(count '"event":"note".*not a store file (line 1)' "$E2E_TMP/host.json")" = 1 ] ||
    fail "corrupt store $n: not said once in the JSON"
  [ "$(count "$said" "$E2E_TMP/debug$n.txt")" = 1 ] || fail "corrupt store $n: not said once in the trace"
done
[ "$(cat "$STORE.corrupt")" = "corrupt 1" ] || fail "the first corrupt copy was overwritten"

# A named pipe: opening it for reading would wait for a writer forever.
rm -f "$STORE"
mkfifo "$STORE"
timeout 60 bash -c "$(declare -f run_host); BIN='$BIN' E2E_TMP='$E2E_TMP' SIM_PORT=$SIM_PORT run_host '$E2E_TMP/p.prg'"
status=$?
[ "$status" = 1 ] || fail "named pipe: exit status $status, not 1"
grep -q "cannot write the setting TcpipPort into the store: $STORE: not a regular file (a named pipe)" \
  "$E2E_TMP/host.err" || fail "named pipe: no reason given"
[ -p "$STORE" ] || fail "named pipe: replaced"
rm -f "$STORE"

# Through a symbolic link: the target is updated with its own mode.
mkdir "$E2E_TMP/real"
printf '# drova registry store 1\n[DROVA]\nKept=1\n# end\n' >"$E2E_TMP/real/target.ini"
chmod 640 "$E2E_TMP/real/target.ini"
ln -s real/target.ini "$STORE"
run_host "$E2E_TMP/p.prg" || fail "symbolic link: the run failed"
[ -L "$STORE" ] || fail "symbolic link: replaced by a plain file"
grep -q "^TcpipPort=$SIM_PORT$" "$E2E_TMP/real/target.ini" || fail "symbolic link: target not updated"
grep -q "^Kept=1$" "$E2E_TMP/real/target.ini" || fail "symbolic link: target lost a value"
[ "$(mode_of "$E2E_TMP/real/target.ini")" = 640 ] || fail "symbolic link: mode changed"
rm -f "$STORE"

# A read-only store is reported and left alone.
printf '# drova registry store 1\n[DROVA]\nTcpipPort=1\n# end\n' >"$STORE"
chmod 444 "$STORE"
before=$(cat "$STORE")
run_host "$E2E_TMP/p.prg"
status=$?
[ "$status" = 1 ] || fail "read-only store: exit status $status, not 1"
grep -q "cannot write the setting TcpipPort into the store: $STORE: the store is read-only; nothing was written" \
  "$E2E_TMP/host.err" || fail "read-only store: no reason given"
[ "$(mode_of "$STORE")" = 444 ] || fail "read-only store: mode changed"
[ "$(cat "$STORE")" = "$before" ] || fail "read-only store: changed"

E2E_PASSED=1
echo "PASS: store"
