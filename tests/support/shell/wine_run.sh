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

# The prefix's server, and the background programs (services, device
# drivers) that the first program started under it brings up, outlive that
# program and keep its standard output and error open: whoever reads those
# (ctest listing a program's tests) would wait until the server ends. So
# when no server runs for the prefix, one is started, with those programs,
# by a program of our own whose output goes nowhere. ctest runs tests side
# by side: one at a time creates the prefix or starts its server.
# A server works in a folder named after its prefix's device and inode.
server_running() {
    [[ -d $WINEPREFIX ]] || return 1
    local pid server_dir
    server_dir="server-$(stat -c %D "$WINEPREFIX")-$(printf %x "$(stat -c %i "$WINEPREFIX")")"
    for pid in $(pgrep wineserver); do
        [[ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" == */"$server_dir" ]] && return 0
    done
    return 1
}

if [[ ! -f $WINEPREFIX/.ready ]] || ! server_running; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    exec 7>"$WINEPREFIX.lock"
    flock 7
    if [[ ! -f $WINEPREFIX/.ready ]]; then
        rm -rf "$WINEPREFIX"
        DISPLAY= wineboot -i >/dev/null 2>&1
        wineserver -w
        touch "$WINEPREFIX/.ready"
    fi
    if ! server_running; then
        wineserver -p60 </dev/null >/dev/null 2>&1 || true
        wine cmd /c exit 0 </dev/null >/dev/null 2>&1 || true
    fi
    exec 7>&-
fi

# Left to itself the server of a prefix ends 3 s after its last program, and
# a program that starts in that moment fails ("recvmsg: Connection reset by
# peer"). Tests start one program after another, so the server is kept for a
# minute after the last one instead (a server already running stays as it is).
wineserver -p60 </dev/null >/dev/null 2>&1 || true
exec wine "$@"
