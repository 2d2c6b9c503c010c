# The Wine layer of the test scripts' shell library, on top of ingest.sh:
# Windows programs in a prefix, their windows, and local HTTPS servers for
# them. Its functions read WINE_RUN (the path of wine_run.sh) and PREFIX.
#
# Windowed tests use a prefix of their own and run one at a time (ctest
# RESOURCE_LOCK): the prefix's desktop process belongs to the X display of
# the first program started in it, so each script ends that prefix's
# processes when it is done.
source "$(dirname "${BASH_SOURCE[0]}")/ingest.sh"

# serve_reply NAME CERT KEY VARIABLE: starts https_reply_server.py with the
# certificate and key, recording requests in $E2E_TMP/NAME.requests (made
# empty), and puts its port into the named variable.
serve_reply() {
    local name=$1 port i
    python3 "$(dirname "${BASH_SOURCE[0]}")/https_reply_server.py" "$2" "$3" "$E2E_TMP/$name.requests" \
        >"$E2E_TMP/$name.port" 2>"$E2E_TMP/$name.log" &
    E2E_PIDS+=($!)
    # The port file may not exist yet when the loop starts: test, don't read.
    for i in $(seq 100); do [[ -s "$E2E_TMP/$name.port" ]] && break; sleep 0.1; done
    port=$(head -n1 "$E2E_TMP/$name.port" 2>/dev/null || true)
    [[ -n "$port" ]] || fail "server $name did not start: $(cat "$E2E_TMP/$name.log")"
    : >"$E2E_TMP/$name.requests"
    printf -v "$4" '%s' "$port"
}

# Makes sure the prefix exists and puts a Chinese font where Windows keeps
# its fonts (Debian's WenQuanYi Zen Hei under a name the panel looks for).
wine_gui_prefix() {
    bash "$WINE_RUN" "$PREFIX" cmd /c exit 0
    mkdir -p "$PREFIX/drive_c/windows/Fonts"
    cp /usr/share/fonts/truetype/wqy/wqy-zenhei.ttc "$PREFIX/drive_c/windows/Fonts/simsun.ttc"
    trap wine_gui_cleanup EXIT
}

# wine_set_dpi DPI: the display scale of the whole prefix (96 = 100 %,
# 144 = 150 %), taking effect for programs started from now on; the prefix
# is put back to 96 when the script ends.
wine_set_dpi() {
    bash "$WINE_RUN" "$PREFIX" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null
    WINEPREFIX="$PREFIX" wineserver -k 2>/dev/null || true
    WINEPREFIX="$PREFIX" wineserver -w 2>/dev/null || true
    [[ "$1" == 96 ]] || trap 'wine_set_dpi 96; wine_gui_cleanup' EXIT
}

# Ends every program of the prefix and its server, then display.sh's clean-up.
wine_gui_cleanup() {
    WINEPREFIX="$PREFIX" wineserver -k 2>/dev/null || true
    WINEPREFIX="$PREFIX" wineserver -w 2>/dev/null || true
    e2e_cleanup
}

# Starts a Windows program in the background under the prefix.
wine_start() {
    bash "$WINE_RUN" "$PREFIX" "$@" &
    E2E_PIDS+=($!)
}

# Fills STYLE, CW, CH, OX, OY and ICONIC from window_probe.exe (given as $1)
# for the window titled "Maruvel".
probe_window() {
    read -r STYLE CW CH OX OY ICONIC < <(bash "$WINE_RUN" "$PREFIX" "$1" Maruvel |
        sed -n 's/^style=\(0x[0-9a-f]*\) client=\([0-9]*\)x\([0-9]*\) origin=\(-\?[0-9]*\),\(-\?[0-9]*\) iconic=\([01]\).*/\1 \2 \3 \4 \5 \6/p')
    [[ -n "${STYLE:-}" ]] || fail "window_probe found no window titled Maruvel"
}

# Waits up to 30 s for ImGui's button blue (66, 150, 250 at 40 % over the
# window background) at client point $1,$2, screenshot in $E2E_TMP/$3 (and
# E2E_SHOTS). Direct3D under Wine takes a while to show the first frame.
wait_for_blue() {
    local shot="$E2E_TMP/$3" x=$((OX + $1)) y=$((OY + $2)) i r g b
    for i in $(seq 60); do
        screenshot "$shot"
        read -r r g b < <(convert "$shot" -format \
            "%[fx:int(255*p{$x,$y}.r)] %[fx:int(255*p{$x,$y}.g)] %[fx:int(255*p{$x,$y}.b)]\n" info:)
        (( b > r + 40 && b > 90 )) && break
        sleep 0.5
    done
    [[ -n "${E2E_SHOTS:-}" ]] && cp "$shot" "$E2E_SHOTS/wine-$3"
    (( b > r + 40 && b > 90 ))
}

wait_for_no_window() {
    local i
    for i in $(seq 100); do
        xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "window '$1' did not go away"
}
