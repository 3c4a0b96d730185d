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
else
  PKG=$E2E_TMP/unpacked/drova-windows-i686
  BIN=$3
  HOST_CMD="wine $PKG/bin/drova-host.exe"
fi
# The packaged host loads the packaged driver beside it: nothing of the
# build tree is used from here on.
[ -f "$PKG/README.md" ] || fail "the package has no README.md"

start_sim || exit 1
run_host "$PKG/samples/demo.prg" || fail "the packaged host did not run the sample program"
count=$(grep -c '"request":"measure"' "$E2E_TMP/host.json")
[ "$count" -gt 0 ] || fail "no measurement completed"
expect_json "\"event\":\"report\",\"count\":$count,\"measured\":$count"
refuse_json '"event":"error"'
expect_answered
stop_sim
E2E_PASSED=1
echo "PASS package $KIND"
