#!/usr/bin/env bash
# Makes the user packages from built trees through their install rules:
#   cmake/package.sh OUT_DIR linux BUILD_DIR     -> OUT_DIR/drova-linux-x86_64.tar.gz
#   cmake/package.sh OUT_DIR windows BUILD_DIR   -> OUT_DIR/drova-windows-i686.zip
# Each package holds one folder (drova-linux-x86_64 / drova-windows-i686):
# on Linux the prefix layout (bin/ the host and the simulator, lib/ the
# driver library and the trace bridge, share/doc/drova/ the README and the
# docs, share/drova/samples/); on Windows bin/ (the host with the driver
# library and the trace bridge beside it), samples/, README.md and the
# host's resources. The build must be complete; nothing is built here.
set -euo pipefail
OUT=$1
KIND=$2
BUILD=$3
case $KIND in
  linux) NAME=drova-linux-x86_64
         REQUIRED="bin/drova-host bin/drova-sim lib/libdrova.so lib/libTraceBridge.so share/doc/drova/README.md share/drova/samples/demo.prg" ;;
  windows) NAME=drova-windows-i686
           REQUIRED="bin/drova-host.exe bin/DROVA.dll bin/TraceBridge.dll README.md samples/demo.prg" ;;
  *) echo "package.sh: unknown kind '$KIND' (linux or windows)" >&2; exit 2 ;;
esac
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
STAGE=$(mktemp -d "${TMPDIR:-/tmp}/drova-package.XXXXXX")
trap 'rm -rf "$STAGE"' EXIT
cmake --install "$BUILD" --prefix "$STAGE/$NAME" >"$STAGE/install.log" || {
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
