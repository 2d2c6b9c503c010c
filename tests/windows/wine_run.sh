#!/bin/bash
# Runs a Windows program under Wine in a prefix of its own inside the build
# tree, creating that prefix on first use. It is the cross-build's test
# emulator: `wine_run.sh PREFIX program.exe [args...]`, exit status that of
# the program. Quiet (WINEDEBUG=-all), no desktop menu entries, no .NET or
# Gecko installers (neither is needed, nor reachable offline), and no
# debugger: a program that crashes ends at once instead of waiting in it.
set -euo pipefail

export WINEPREFIX=$1
shift
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml=;winedbg.exe=d"
export WINEARCH=win64

if [[ ! -f $WINEPREFIX/.ready ]]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    # ctest runs tests side by side: the first one creates the prefix, the
    # others wait for it.
    exec 7>"$WINEPREFIX.lock"
    flock 7
    if [[ ! -f $WINEPREFIX/.ready ]]; then
        rm -rf "$WINEPREFIX"
        DISPLAY= wineboot -i >/dev/null 2>&1
        wineserver -w
        touch "$WINEPREFIX/.ready"
    fi
    exec 7>&-
fi

# Left to itself the server of a prefix ends 3 s after its last program, and
# a program that starts in that moment fails ("recvmsg: Connection reset by
# peer"). Tests start one program after another, so the server is kept for a
# minute after the last one instead (a server already running stays as it is).
wineserver -p60 2>/dev/null || true
exec wine "$@"
