#!/usr/bin/env bash
# The user packages as a user gets them: makes the package of a build
# (cmake/package.sh), unpacks it into a temporary folder and runs the
# sample part program from there against the simulator.
#   package_test.sh linux BUILD_DIR
#   package_test.sh windows BUILD_DIR   (under Wine, with the packaged
#                                        drova-sim.exe)
# For Windows it also checks what a Windows integrator relies on: the
# package unpacks into a folder whose path has blanks and non-ASCII letters;
# its name and both programs' --version carry the project version; the
# driver imports only system DLLs (no executable) and nothing packaged has
# debug sections. For both it checks what a host of one's own relies on: the
# package carries the host contract (docs/host-contract.md); its example
# host builds from the unpacked package alone (headers and support library)
# and, with the debug file on (and under Wine the terminal window too),
# turns the head, measures three points and reads the position against the
# packaged simulator, ends with "CF" and an orderly close, unloads the driver
# and exits cleanly (nothing of the unloaded driver's code is left in its
# trace terminal).
set -u
KIND=$1
BUILD=$2
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
. "$HERE/lib.sh"
e2e_tmp
trap 'e2e_cleanup' EXIT
: >"$E2E_TMP/host.json"

archive=$(bash "$ROOT/cmake/package.sh" "$E2E_TMP/out" "$KIND" "$BUILD") || fail "packaging failed"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
case $(basename "$archive") in
  drova-"$version"-*) ;;
  *) fail "the package name $(basename "$archive") lacks the version $version" ;;
esac
if [ "$KIND" = linux ]; then
  unpacked=$E2E_TMP/unpacked
else
  unpacked="$E2E_TMP/Programme für Messtechnik/Réglages d'essai"
fi
mkdir -p "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$archive") || fail "cannot unpack $archive"
PKG="$unpacked/$(basename "$archive" | sed 's/\.tar\.gz$//; s/\.zip$//')"
if [ "$KIND" = linux ]; then
  BIN=$PKG/bin
  README=$PKG/share/doc/drova/README.md
  SAMPLES=$PKG/share/drova/samples
  # The prefix layout: the driver in lib/, found by the host from bin/.
  [ -f "$PKG/lib/libdrova.so" ] && [ ! -e "$PKG/bin/libdrova.so" ] || fail "libdrova.so is not in lib/ alone"
  "$BIN/drova-host" --version | grep -qx "drova-host $version (.* build for Linux .*)" ||
    fail "drova-host --version"
  "$BIN/drova-sim" --version | grep -qx "drova-sim $version" || fail "drova-sim --version"
else
  # lib.sh starts "$BIN/drova-sim": here the packaged drova-sim.exe.
  BIN=$E2E_TMP/sim-bin
  mkdir -p "$BIN"
  printf '#!/bin/sh\nexec wine "%s/bin/drova-sim.exe" "$@"\n' "$PKG" >"$BIN/drova-sim"
  chmod +x "$BIN/drova-sim"
  "$BIN/drova-sim" --version | tr -d '\r' | grep -qx "drova-sim $version" || fail "drova-sim.exe --version"
  README=$PKG/README-windows.md
  SAMPLES=$PKG/samples
  [ ! -e "$PKG/README.md" ] || fail "the Windows package carries the repository README"
  objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
  for f in "$PKG"/bin/*.dll "$PKG"/bin/*.exe; do
    dump=$("$objdump" -p "$f")
    imports=$(sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' <<<"$dump" | tr 'A-Z' 'a-z')
    for dll in $imports; do
      case $dll in
        kernel32.dll | user32.dll | gdi32.dll | advapi32.dll | ws2_32.dll | comctl32.dll | \
          comdlg32.dll | msvcrt.dll | shell32.dll | ole32.dll | winmm.dll) ;;
        *) fail "$(basename "$f") imports $dll, not a Windows system DLL" ;;
      esac
    done
    if "$objdump" -h "$f" | grep -q '\.debug_'; then fail "$(basename "$f") has debug sections"; fi
  done
  # The wrapper keeps the blanks of the package's path in one word.
  printf '#!/bin/sh\nexec wine "%s/bin/drova-host.exe" "$@"\n' "$PKG" >"$E2E_TMP/packaged-host"
  chmod +x "$E2E_TMP/packaged-host"
  HOST_CMD=$E2E_TMP/packaged-host
  "$HOST_CMD" --version | tr -d '\r' | grep -qx "drova-host $version (Shipped build for Windows .*)" ||
    fail "drova-host.exe --version"
fi
# The packaged host loads the packaged driver: nothing of the build tree is
# used from here on.
[ -f "$README" ] || fail "the package has no README"
# The README names every program and library the package holds.
for f in "$PKG"/bin/* "$PKG"/lib/*; do
  [ -e "$f" ] || continue
  grep -q "$(basename "$f")" "$README" || fail "the README does not name $(basename "$f")"
done
# The example host, built from the unpacked package alone.
if [ "$KIND" = windows ]; then
  [ -f "$PKG/docs/host-contract.md" ] || fail "the package lacks docs/host-contract.md"
  grep -q 'docs/host-contract.md' "$README" || fail "the README does not link the host contract"
  cxx=${CXX_MINGW:-i686-w64-mingw32-g++-posix}
  (cd "$PKG" && "$cxx" -std=c++17 -municode -DUNICODE -D_UNICODE -DVELTRA_HOST_EXPORTS -Iinclude \
     samples/example-host/example_host.cpp -Llib -ldrova_host_support -lws2_32 -lwinmm -lcomctl32 \
     -lcomdlg32 -lgdi32 -luser32 -ladvapi32 -static -o bin/example_host.exe) \
    >"$E2E_TMP/example-build.log" 2>&1 || { cat "$E2E_TMP/example-build.log" >&2; fail "the example host does not build from the package"; }
else
  [ -f "$PKG/share/doc/drova/docs/host-contract.md" ] || fail "the package lacks the host contract"
  grep -q 'docs/host-contract.md' "$README" || fail "the README does not link the host contract"
  # A sanitized build's support library needs the same runtime in the host.
  sanitize=()
  grep -q '^DROVA_SANITIZE:BOOL=ON' "$BUILD/CMakeCache.txt" &&
    sanitize=(-fsanitize=address,undefined -fno-omit-frame-pointer)
  (cd "$PKG" && "${CXX:-g++}" -std=c++17 "${sanitize[@]}" -Iinclude \
     share/drova/samples/example-host-linux/example_host.cpp -Llib -ldrova_host_support -ldl \
     -rdynamic -Wl,--exclude-libs,ALL -o bin/example-host) \
    >"$E2E_TMP/example-build.log" 2>&1 || { cat "$E2E_TMP/example-build.log" >&2; fail "the example host does not build from the package"; }
fi

start_sim || exit 1
run_host "$(host_path "$SAMPLES/demo.prg")" || fail "the packaged host did not run the sample program"
count=$(grep -c '"request":"measure"' "$E2E_TMP/host.json")
[ "$count" -gt 0 ] || fail "no measurement completed"
expect_json "\"event\":\"report\",\"count\":$count,\"measured\":$count"
refuse_json '"event":"error"'
expect_answered
stop_sim

start_sim || exit 1
: >"$E2E_TMP/host.err"
debug_file=$E2E_TMP/example-debug.txt
if [ "$KIND" = windows ]; then
  key=${E2E_STORE_KEY:-Software\\DrovaE2E_package}
  for value in "TcpipPort=$SIM_PORT" TcpipIPAddress=127.0.0.1 DebugLog=TRUE \
      "DebugFile=Z:${debug_file//\//\\}" DebugWindow=TRUE; do
    wine reg add "HKEY_CURRENT_USER\\$key\\DROVA" /v "${value%%=*}" /d "${value#*=}" /f >/dev/null 2>&1
  done
  # The terminal window needs a display: a virtual one when there is none.
  display=()
  [ -n "${DISPLAY:-}" ] || ! command -v xvfb-run >/dev/null || display=(xvfb-run -a)
  # A crash at exit starts Wine's debugger, which waits: bounded here.
  DROVA_REGISTRY=$key timeout 120 "${display[@]}" wine "$PKG/bin/example_host.exe" \
    >"$E2E_TMP/example.out" 2>"$E2E_TMP/host.err"
  rc=$?
else
  # The settings file in the format the host contract gives.
  printf '# drova registry store 1\n[DROVA]\nTcpipPort=%s\nTcpipIPAddress=127.0.0.1\nDebugLog=TRUE\nDebugFile=%s\n# end\n' \
    "$SIM_PORT" "$debug_file" >"$E2E_TMP/example-store.ini"
  DROVA_REGISTRY=$E2E_TMP/example-store.ini ASAN_OPTIONS=detect_leaks=0 timeout 120 \
    "$PKG/bin/example-host" >"$E2E_TMP/example.out" 2>"$E2E_TMP/host.err"
  rc=$?
fi
tr -d '\r' <"$E2E_TMP/example.out" >"$E2E_TMP/example.txt"
[ "$rc" = 0 ] || { cat "$E2E_TMP/example.txt" >&2; fail "the example host ended with status $rc"; }
# The tip's centre one radius above the top face (Z 0).
for at in '20\.0000 20\.0000' '40\.0000 20\.0000' '20\.0000 40\.0000'; do
  grep -q "^measured $at [01]\.[09]" "$E2E_TMP/example.txt" ||
    fail "the example host did not measure $at on the top face: $(cat "$E2E_TMP/example.txt")"
done
grep -qx 'position 20\.0000 20\.0000 30\.0000' "$E2E_TMP/example.txt" ||
  fail "the example host's idle position read did not give where it stands"
tail -n 1 "$E2E_TMP/example.txt" | grep -qx 'closed' || fail "the example host did not end in order"
grep -q 'Interface version info' "$debug_file" || fail "the example host's debug file has no trace"
expect_transcript '< CF'
expect_transcript '# host closed the connection'
stop_sim
E2E_PASSED=1
echo "PASS package $KIND"
