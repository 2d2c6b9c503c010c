# Shared steps of the end-to-end scripts: a private X display with a window
# manager, waiting for windows and their state, and clean-up on exit.
# Source it; it sets E2E_TMP, DISPLAY and traps EXIT.

set -euo pipefail

E2E_TMP=$(mktemp -d /tmp/maruvel-e2e.XXXXXX)
E2E_PIDS=()

e2e_cleanup() {
    local pid
    for pid in "${E2E_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [[ -n "${E2E_KEEP:-}" ]]; then echo "kept $E2E_TMP"; else rm -rf "$E2E_TMP"; fi
}
trap e2e_cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Starts Xvfb on a free display number and openbox on it (no window manager
# with --no-wm). The screen is E2E_SCREEN, 1280x800x24 unless set.
start_display() {
    exec 9>"$E2E_TMP/displayfd"
    Xvfb -displayfd 9 -screen 0 "${E2E_SCREEN:-1280x800x24}" -nolisten tcp >"$E2E_TMP/xvfb.log" 2>&1 &
    E2E_PIDS+=($!)
    local i
    for i in $(seq 100); do
        [[ -s "$E2E_TMP/displayfd" ]] && break
        sleep 0.1
    done
    exec 9>&-
    export DISPLAY=":$(tr -d '\n' <"$E2E_TMP/displayfd")"
    [[ "$DISPLAY" != ":" ]] || fail "Xvfb did not start: $(cat "$E2E_TMP/xvfb.log")"
    if [[ "${1:-}" != "--no-wm" ]]; then
        openbox --sm-disable >"$E2E_TMP/openbox.log" 2>&1 &
        E2E_PIDS+=($!)
        for i in $(seq 100); do
            xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
            sleep 0.1
        done
    fi
}

# Prints the id of the first visible window whose title is exactly $1.
wait_for_window() {
    local wid i
    for i in $(seq 150); do
        wid=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true)
        if [[ -n "$wid" ]]; then echo "$wid"; return 0; fi
        sleep 0.1
    done
    fail "no window titled '$1'"
}

# WM_STATE of a window: Normal, Iconic or Withdrawn.
window_state() {
    xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'
}

wait_for_state() {
    local i
    for i in $(seq 100); do
        [[ "$(window_state "$1")" == "$2" ]] && return 0
        sleep 0.1
    done
    fail "window $1 never reached state $2 (is $(window_state "$1"))"
}

# Clicks at a point given in the window's own client coordinates.
click_in_window() {
    xdotool mousemove --window "$1" "$2" "$3"
    sleep 0.2
    xdotool click 1
    sleep 0.3
}

screenshot() {
    import -window root "$1"
}
