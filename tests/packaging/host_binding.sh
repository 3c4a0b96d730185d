#!/usr/bin/env bash
# The driver binds to whichever program loads it (under Wine):
#   host_binding.sh renamed WINDOWS_BIN NATIVE_BIN
#       drova-host.exe, copied alone with the driver into a folder of its
#       own as "Veltra Host.exe", runs a measurement against the simulator;
#   host_binding.sh bare WINDOWS_BIN
#       a program exporting none of the contract (bare_host.exe) is refused
#       cleanly: LoadLibraryW fails, nothing crashes, and the driver names
#       the first missing item.
set -u
MODE=$1
WINBIN=$2
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../e2e/lib.sh"
e2e_tmp
trap 'e2e_cleanup' EXIT
: >"$E2E_TMP/host.json"
: >"$E2E_TMP/host.err"

case $MODE in
  renamed)
    BIN=$3
    app="$E2E_TMP/Veltra Programs/Veltra Host"
    mkdir -p "$app"
    cp "$WINBIN/drova-host.exe" "$app/Veltra Host.exe"
    cp "$WINBIN/DROVA.dll" "$WINBIN/TraceBridge.dll" "$app/"
    # lib.sh's run_host splits HOST_CMD at blanks: a wrapper keeps the
    # program's name whole.
    printf '#!/bin/sh\nexec wine "%s/Veltra Host.exe" "$@"\n' "$app" >"$E2E_TMP/veltra-host"
    chmod +x "$E2E_TMP/veltra-host"
    HOST_CMD=$E2E_TMP/veltra-host
    printf 'units mm\ntip T1 number 1 diameter 2.0 angles 0 0\nprobe PROBE1 tips T1\ninit\nmove 20 20 30\nmeasure 20 20 0 0 0 1\nclose\n' \
      >"$E2E_TMP/p.prg"
    start_sim || exit 1
    run_host "$(host_path "$E2E_TMP/p.prg")" || fail "Veltra Host.exe did not run the program"
    expect_json '"event":"init"'
    expect_json '"event":"report","count":1,"measured":1'
    refuse_json '"event":"error"'
    expect_transcript '< CF'
    ;;
  bare)
    out=$(wine "$WINBIN/bare_host.exe" "$(host_path "$WINBIN/DROVA.dll")" 2>"$E2E_TMP/host.err")
    rc=$?
    out=${out//$'\r'/}
    echo "$out" >"$E2E_TMP/host.json"
    [ "$rc" = 0 ] || fail "bare_host.exe ended with status $rc (1: the driver loaded; other: a crash)"
    # ERROR_DLL_INIT_FAILED: the driver's attach refused the program.
    grep -q '^refused error=1114$' <<<"$out" || fail "unexpected result: $out"
    grep -q 'the host program does not export send_hit (_Z8send_hit' "$E2E_TMP/host.err" ||
      fail "the driver did not name the first missing item"
    ;;
  *)
    echo "usage: $0 renamed WINDOWS_BIN NATIVE_BIN | bare WINDOWS_BIN" >&2
    exit 2
    ;;
esac
E2E_PASSED=1
echo "PASS host binding $MODE"
