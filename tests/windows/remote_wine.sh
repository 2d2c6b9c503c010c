#!/bin/bash
# Remote design through the Windows panel under Wine: the end-to-end copy
# (signed in at a local HTTPS server, see panel_wine.sh) with the engine's
# test build beside it, pushing to a private ingest. "开启远程设计" →
# "手机语音远程" streams the desktop (H.264 at the screen's size) as
# s<phone>, "关闭远程设计" ends it, a second session streams and stops
# again, and "退出" then ends the program with 0 (while a session runs the
# panel offers no way out: "登录/退出" is dimmed and the close box minimises).
# Usage: remote_wine.sh wine_run.sh PREFIX e2e-panel.exe window_probe.exe PKI_DIR
source "$(dirname "$0")/../support/shell/wine.sh"
WINE_RUN=$1 PREFIX=$2 E2E_PANEL=$3 PROBE=$4 PKI=$5

start_display
wine_gui_prefix
install_fake_browser
cd "$E2E_TMP"
start_ingest
serve_reply service "$PKI/trusted/localhost.pem" "$PKI/trusted/localhost.key" PORT
export MARUVEL_TEST_SERVICE_BASE="https://localhost:$PORT"
url="rtmp://127.0.0.1:$INGEST_RTMP/live/s13912345678"  # the phone the server answers with

wine_start "$E2E_PANEL" >"$E2E_TMP/out.log" 2>"$E2E_TMP/err.log"
PANEL=$!
WID=$(wait_for_window Maruvel)
probe_window "$PROBE"
wait_for_blue 30 56 signed-in.png || fail "the panel did not sign in: $(cat "$E2E_TMP/err.log")"

click_client() {
    xdotool mousemove $((OX + $1)) $((OY + $2))
    sleep 0.3
    xdotool click 1
    sleep 0.5
}

# start_session N: "开启远程设计" → "手机语音远程", then the Nth connection
# streams the screen.
start_session() {
    click_client 100 130
    click_client 127 169
    wait_for_title "$WID" "正在远程设计..."
    wait_for_lines "$E2E_TMP/err.log" '^morvex: connected' "$1"
    expect_stream "$url" "1280 800"
}

start_session 1
read_browser_record
(( BROWSER_STARTS == 0 )) || fail "phone voice opened a page: ${BROWSER_ARGS[*]}"
click_client 100 130
wait_for_lines "$E2E_TMP/err.log" '^morvex: stopped' 1
wait_for_title "$WID" Maruvel

start_session 2
click_client 100 130
wait_for_lines "$E2E_TMP/err.log" '^morvex: stopped' 2
wait_for_title "$WID" Maruvel
# "登录/退出" (dimmed while a session runs) → the status dialog's "退出".
click_client 600 60
click_client 360 195
for i in $(seq 100); do kill -0 "$PANEL" 2>/dev/null || break; sleep 0.1; done
kill -0 "$PANEL" 2>/dev/null && fail "the panel still runs after 退出: $(cat "$E2E_TMP/err.log")"
rc=0
wait "$PANEL" || rc=$?
[[ $rc -eq 0 ]] || fail "the panel ended with status $rc: $(cat "$E2E_TMP/err.log")"
[[ $(grep -c '^morvex: ' "$E2E_TMP/err.log") -eq 6 ]] || fail "engine events: $(cat "$E2E_TMP/err.log")"
echo "wine remote design: ok"
