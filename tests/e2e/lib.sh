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

# wait_for_title WID TITLE: the window's title becomes TITLE within 10 s.
wait_for_title() {
    local i
    for i in $(seq 100); do
        [[ "$(xdotool getwindowname "$1" 2>/dev/null)" == "$2" ]] && return 0
        sleep 0.1
    done
    fail "window title is '$(xdotool getwindowname "$1")', want '$2'"
}

# Clicks at a point given in the window's own client coordinates.
click_in_window() {
    xdotool mousemove --window "$1" "$2" "$3"
    sleep 0.3
    xdotool click 1
    sleep 0.5
}

# Types into the focused field slowly enough for a busy machine's frames.
type_text() {
    xdotool type --delay 60 "$1"
    sleep 0.5
}

# Processor time a process has used so far, in clock ticks (user + system).
cpu_ticks() {
    awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"
}

screenshot() {
    import -window root "$1"
}

# --- the panel against the reference account service ------------------------
# These read the variables the e2e CMake file passes: MARUVEL (the panel built
# for https://localhost:$MARUVEL_E2E_PORT), MARUVEL_SERVICE, MARUVEL_MACHINE_ID
# and MARUVEL_PKI (CA, localhost certificate and key).

source "$(dirname "${BASH_SOURCE[0]}")/../service/service_lib.sh"

# Starts the service on the panel's port with a data folder of its own.
start_service() {
    mkdir -p "$E2E_TMP/service"
    start_account_service "$MARUVEL_SERVICE" "$MARUVEL_PKI" "$E2E_TMP/service" --port "$MARUVEL_E2E_PORT"
}

# add_account PHONE NICKNAME [--mac ID]: prints the account's one-time password.
add_account() {
    local phone=$1 nickname=$2
    shift 2
    "$MARUVEL_SERVICE" --data "$E2E_TMP/service" add-account --phone "$phone" --nickname "$nickname" "$@" \
        | sed -n 's/.*密码 \([^ ]*\) .*/\1/p'
}

machine_id() {
    "$MARUVEL_MACHINE_ID" | tail -n1
}

# A recording xdg-open first on PATH: each call appends its arguments, one
# line per call.
install_fake_browser() {
    mkdir -p "$E2E_TMP/bin"
    cat >"$E2E_TMP/bin/xdg-open" <<FAKE
#!/bin/sh
printf '%s\n' "\$*" >> "$E2E_TMP/opened"
FAKE
    chmod +x "$E2E_TMP/bin/xdg-open"
    export PATH="$E2E_TMP/bin:$PATH"
}

# Waits until the file $1 has a line matching the regular expression $2 (or
# $3 such lines).
wait_for_line() {
    local i n
    for i in $(seq 300); do
        n=$(grep -c -- "$2" "$1" 2>/dev/null) || true
        (( ${n:-0} >= ${3:-1} )) && return 0
        sleep 0.1
    done
    fail "no line matching '$2' in $1: $(cat "$1" 2>/dev/null)"
}

# Starts the panel in a scratch working folder; sets PANEL and WID.
start_panel() {
    mkdir -p "$E2E_TMP/cwd"
    (cd "$E2E_TMP/cwd" && exec "$MARUVEL") >"$E2E_TMP/out.log" 2>"$E2E_TMP/err.log" &
    PANEL=$!
    E2E_PIDS+=($PANEL)
    WID=$(wait_for_window Maruvel)
}

# end_panel_by SIGNAL: sends the signal to the panel, which must end with
# status 0 within 20 s.
end_panel_by() {
    local status=0
    kill "-$1" "$PANEL"
    timeout 20 tail --pid="$PANEL" -f /dev/null || true
    ! kill -0 "$PANEL" 2>/dev/null || fail "the panel still runs 20 s after SIG$1"
    wait "$PANEL" || status=$?
    [[ "$status" == 0 ]] || fail "exit status $status after SIG$1"
}

# Fetches a service address the way a browser trusting the test CA would.
fetch() {
    curl -sS --cacert "$MARUVEL_PKI/ca.pem" "$@"
}

shot() {
    sleep 0.4
    import -window "$WID" "$E2E_TMP/$1.png"
    [[ -z "${E2E_SHOTS:-}" ]] || cp "$E2E_TMP/$1.png" "$E2E_SHOTS/$1.png"
}
