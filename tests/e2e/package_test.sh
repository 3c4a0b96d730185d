#!/usr/bin/env bash
# The user packages as a user gets them: makes the package of a build
# (cmake/package.sh), unpacks it into a temporary folder and runs the
# sample part program from there against the packaged simulator.
#   package_test.sh linux BUILD_DIR
#   package_test.sh windows BUILD_DIR NATIVE_BIN   (the host under Wine, the
#                                                    native simulator)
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
mkdir -p "$E2E_TMP/unpacked"
(cd "$E2E_TMP/unpacked" && cmake -E tar xf "$archive") || fail "cannot unpack $archive"
if [ "$KIND" = linux ]; then
  PKG=$E2E_TMP/unpacked/drova-linux-x86_64
  BIN=$PKG/bin
  README=$PKG/share/doc/drova/README.md
  SAMPLES=$PKG/share/drova/samples
  # The prefix layout: the driver in lib/, found by the host from bin/.
  [ -f "$PKG/lib/libdrova.so" ] && [ ! -e "$PKG/bin/libdrova.so" ] || fail "libdrova.so is not in lib/ alone"
else
  PKG=$E2E_TMP/unpacked/drova-windows-i686
  BIN=$3
  HOST_CMD="wine $PKG/bin/drova-host.exe"
  README=$PKG/README.md
  SAMPLES=$PKG/samples
fi
# The packaged host loads the packaged driver: nothing of the build tree is
# used from here on.
[ -f "$README" ] || fail "the package has no README.md"
# The README names every program and library the package holds.
for f in "$PKG"/bin/* "$PKG"/lib/*; do
  [ -e "$f" ] || continue
  grep -q "$(basename "$f")" "$README" || fail "the README does not name $(basename "$f")"
done

start_sim || exit 1
run_host "$SAMPLES/demo.prg" || fail "the packaged host did not run the sample program"
count=$(grep -c '"request":"measure"' "$E2E_TMP/host.json")
[ "$count" -gt 0 ] || fail "no measurement completed"
expect_json "\"event\":\"report\",\"count\":$count,\"measured\":$count"
refuse_json '"event":"error"'
expect_answered
stop_sim
E2E_PASSED=1
echo "PASS package $KIND"
