#!/bin/sh
# Starts the Wine session of the prefix ($WINEPREFIX) before CTest runs the
# tests of the Windows build (CTEST_CUSTOM_PRE_TEST, see tests/CMakeLists.txt).
#   wine_session.sh <wine> <wineserver>
#
# The first Wine process of a session starts the wineserver and the prefix's
# system processes (services.exe, explorer.exe, winedevice.exe, plugplay.exe,
# svchost.exe, rpcss.exe). They inherit that process's standard error and
# hold it open until the session ends. Under CTest that stream is the output
# pipe of one test, and CTest waits for the pipe to close: that test, its
# program long gone, lasted until the last Wine test of the run had ended,
# and on a loaded machine past its time-out. Started here, with every
# standard stream on /dev/null, the session holds no test's pipe.
#
# The server stays 60 s after the last Wine process, so that every test of
# the run finds it (a gap between Wine tests would start a new session from
# a test again). Nothing is stopped afterwards: other runs may share the
# prefix. A session that cannot be started here is started by the first
# test, as before; this script never fails the run.
wine=${1:-wine}
wineserver=${2:-wineserver}

# Status 2: a server of this prefix runs already, which is as good.
"$wineserver" -p60 </dev/null >/dev/null 2>&1
# A first client brings up the system processes (and updates the prefix if
# the Wine version changed), all detached from CTest. Asking for the desktop
# window also starts the desktop process (explorer.exe /desktop) when the
# server outlived the one of an earlier run, which ends with its display:
# otherwise the first test that opens a window would start it.
"$wine" rundll32.exe user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1
exit 0
