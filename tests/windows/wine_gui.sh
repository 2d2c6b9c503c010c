# Shared steps of the Wine end-to-end scripts; source after tests/e2e/lib.sh
# with WINE_RUN (path of wine_run.sh) and PREFIX set.
#
# Windowed tests use a prefix of their own and run one at a time (ctest
# RESOURCE_LOCK): the prefix's desktop process belongs to the X display of
# the first program started in it, so each script ends that prefix's
# processes when it is done.

# Makes sure the prefix exists and puts a Chinese font where Windows keeps
# its fonts (Debian's WenQuanYi Zen Hei under a name the panel looks for).
wine_gui_prefix() {
    bash "$WINE_RUN" "$PREFIX" cmd /c exit 0
    mkdir -p "$PREFIX/drive_c/windows/Fonts"
    cp /usr/share/fonts/truetype/wqy/wqy-zenhei.ttc "$PREFIX/drive_c/windows/Fonts/simsun.ttc"
    trap 'WINEPREFIX="$PREFIX" wineserver -k 2>/dev/null || true; e2e_cleanup' EXIT
}

# A recording xdg-open first on PATH; Wine hands web addresses to it.
install_fake_browser() {
    mkdir -p "$E2E_TMP/bin"
    cp "$(dirname "${BASH_SOURCE[0]}")/fake_xdg_open.sh" "$E2E_TMP/bin/xdg-open"
    chmod +x "$E2E_TMP/bin/xdg-open"
    export PATH="$E2E_TMP/bin:$PATH"
}

# Prints the one address the fake browser got; fails after ten seconds or
# when it got anything but one argument.
wait_for_browser() {
    local i
    for i in $(seq 100); do
        if [[ -f "$E2E_TMP/bin/args" ]]; then
            local -a got
            mapfile -d '' got <"$E2E_TMP/bin/args"
            [[ "${#got[@]}" == 2 && "${got[0]}" == 1 ]] || return 1
            echo "${got[1]}"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Starts a Windows program in the background under the prefix.
wine_start() {
    bash "$WINE_RUN" "$PREFIX" "$@" &
    E2E_PIDS+=($!)
}
