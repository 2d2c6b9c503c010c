# The bottom layer of the test scripts' shell library (display → service →
# ingest → wine, each layer sourcing the one below it): a temporary folder,
# failing, ending the script's processes, a private X display with a window
# manager, windows and clicks, the recording browser, and the panel's start
# and end. Source the top layer a script needs; this one sets E2E_TMP and
# DISPLAY and traps EXIT.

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

# poll_10s COMMAND...: true as soon as the command succeeds, tried every
# 0.1 s for 10 s.
poll_10s() {
    local i
    for i in $(seq 100); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

window_in_state() { [[ "$(window_state "$1")" == "$2" ]]; }
window_titled() { [[ "$(xdotool getwindowname "$1" 2>/dev/null)" == "$2" ]]; }

# wait_for_state WID STATE: the window reaches STATE within 10 s.
wait_for_state() {
    poll_10s window_in_state "$1" "$2" || fail "window $1 never reached state $2 (is $(window_state "$1"))"
}

# wait_for_title WID TITLE: the window's title becomes TITLE within 10 s.
wait_for_title() {
    poll_10s window_titled "$1" "$2" || fail "window title is '$(xdotool getwindowname "$1")', want '$2'"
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

# wait_for_lines FILE PATTERN [COUNT]: waits until FILE has COUNT (1 unless
# given) lines matching the regular expression, at most 30 s.
wait_for_lines() {
    local file=$1 pattern=$2 count=${3:-1} i
    for i in $(seq 300); do
        [[ $(grep -c -- "$pattern" "$file" 2>/dev/null || true) -ge $count ]] && return 0
        sleep 0.1
    done
    fail "no $count x '$pattern' in $file: $(cat "$file" 2>/dev/null)"
}

# A recording xdg-open (fake_xdg_open.sh) first on PATH: the Linux panel
# runs it, and so does Wine for a Windows program's web address.
install_fake_browser() {
    mkdir -p "$E2E_TMP/bin"
    cp "$(dirname "${BASH_SOURCE[0]}")/fake_xdg_open.sh" "$E2E_TMP/bin/xdg-open"
    chmod +x "$E2E_TMP/bin/xdg-open"
    export PATH="$E2E_TMP/bin:$PATH"
}

# Reads the fake browser's record: BROWSER_STARTS is how often it ran,
# BROWSER_ARGS the arguments of its last start.
read_browser_record() {
    local -a fields=()
    local i=0
    [[ ! -f "$E2E_TMP/bin/args" ]] || mapfile -d '' fields <"$E2E_TMP/bin/args"
    BROWSER_STARTS=0
    BROWSER_ARGS=()
    while (( i < ${#fields[@]} )); do
        BROWSER_ARGS=("${fields[@]:i+1:fields[i]}")
        BROWSER_STARTS=$((BROWSER_STARTS + 1))
        i=$((i + fields[i] + 1))
    done
}

# Prints the address of the fake browser's last start; fails when it has not
# started within 30 s, or got anything but that one argument.
wait_for_browser() {
    local i
    for i in $(seq 300); do
        read_browser_record
        if (( BROWSER_STARTS > 0 )); then
            (( ${#BROWSER_ARGS[@]} == 1 )) || fail "the browser got ${#BROWSER_ARGS[@]} arguments: ${BROWSER_ARGS[*]}"
            echo "${BROWSER_ARGS[0]}"
            return 0
        fi
        sleep 0.1
    done
    fail "the browser was never started"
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

shot() {
    sleep 0.4
    import -window "$WID" "$E2E_TMP/$1.png"
    [[ -z "${E2E_SHOTS:-}" ]] || cp "$E2E_TMP/$1.png" "$E2E_SHOTS/$1.png"
}
