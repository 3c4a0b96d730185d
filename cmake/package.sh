#!/usr/bin/env bash
# Makes the user packages from built trees through their install rules
# (stripped: cmake --install --strip):
#   cmake/package.sh OUT_DIR linux BUILD_DIR    -> OUT_DIR/drova-<version>-linux-x86_64.tar.gz
#   cmake/package.sh OUT_DIR windows BUILD_DIR  -> OUT_DIR/drova-<version>-windows-i686.zip
# <version> is the project's version (CMakeLists.txt). Each package holds
# one folder of the same name: on Linux the prefix layout (bin/ the host and
# the simulator, lib/ the driver library, the trace bridge and the host
# support library, include/, share/doc/drova/ the README and the docs (the
# host contract among them), share/drova/samples/ with example-host-linux/);
# on Windows bin/ (the host with the driver library and the trace bridge
# beside it, and the simulator), samples/, README-windows.md,
# docs/host-contract.md, the host's resources, and what a host of its own
# builds against (include/, lib/, samples/example-host/). The build must be
# complete; nothing is built here. Prints the archive's path.
set -euo pipefail
OUT=$1
KIND=$2
BUILD=$3
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
[ -n "$VERSION" ] || { echo "package.sh: no project version in $BUILD/CMakeCache.txt" >&2; exit 1; }
case $KIND in
  linux)
    NAME=drova-$VERSION-linux-x86_64
    REQUIRED="bin/drova-host bin/drova-sim lib/libdrova.so lib/libTraceBridge.so
              share/doc/drova/README.md share/doc/drova/docs/host-contract.md
              share/drova/samples/demo.prg
              include/veltra/host.h include/drova/exports.h include/diag/terminal.h
              include/hostkit/receive_backlog.h include/hostkit/controller_socket.h
              lib/libdrova_host_support.a share/drova/samples/example-host-linux/example_host.cpp" ;;
  windows)
    NAME=drova-$VERSION-windows-i686
    REQUIRED="bin/drova-host.exe bin/DROVA.dll bin/TraceBridge.dll bin/drova-sim.exe README-windows.md
              samples/demo.prg
              docs/host-contract.md
              include/veltra/host.h include/drova/exports.h include/diag/terminal.h
              include/hostkit/receive_backlog.h include/hostkit/controller_socket.h
              lib/libdrova_host_support.a samples/example-host/example_host.cpp
              resources/host_strings.rc resources/host_dialogs.rc" ;;
  *) echo "package.sh: unknown kind '$KIND' (linux or windows)" >&2; exit 2 ;;
esac
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
STAGE=$(mktemp -d "${TMPDIR:-/tmp}/drova-package.XXXXXX")
trap 'rm -rf "$STAGE"' EXIT
cmake --install "$BUILD" --prefix "$STAGE/$NAME" --strip >"$STAGE/install.log" || {
  cat "$STAGE/install.log" >&2
  exit 1
}
for f in $REQUIRED; do
  [ -e "$STAGE/$NAME/$f" ] || { echo "package.sh: $NAME lacks $f" >&2; exit 1; }
done
if [ "$KIND" = linux ]; then
  archive=$OUT/$NAME.tar.gz
  (cd "$STAGE" && cmake -E tar czf "$archive" "$NAME")
else
  archive=$OUT/$NAME.zip
  (cd "$STAGE" && cmake -E tar cf "$archive" --format=zip "$NAME")
fi
echo "$archive"
