#!/bin/bash
# A remote design session through the real program under Xvfb: signed in by
# machine identity against the reference account service, "开启远程设计" →
# "手机语音远程" starts the engine beside the panel (the test build, pushing to
# a private ingest), whose stream s<phone> is H.264 of the screen; no browser
# page opens for phone voice. "关闭远程设计" ends the session at once and
# restores the title. "电脑语音远程" opens the live voice page, which signs
# the designer in and shows the customer's link; both pages play the stream
# over WebRTC (Janus beside the ingest).
source "$(dirname "$0")/../support/shell/ingest.sh"

start_display
start_janus
start_service
start_ingest
PASSWORD=$(add_account 13700000003 远程测试 --mac "$(machine_id)")
install_fake_browser
start_panel
wait_for_lines "$E2E_TMP/out.log" '^=== 登录成功 ===$'

click_in_window "$WID" 100 130
shot remote-dialog
click_in_window "$WID" 127 169
wait_for_title "$WID" "正在远程设计..."
wait_for_lines "$E2E_TMP/err.log" '^morvex: connected (1280x800, '
expect_stream "rtmp://127.0.0.1:$INGEST_RTMP/live/s13700000003" "1280 800"
read_browser_record
(( BROWSER_STARTS == 0 )) || fail "phone voice opened a page: ${BROWSER_ARGS[*]}"
shot remote-on

click_in_window "$WID" 100 130
wait_for_lines "$E2E_TMP/err.log" '^morvex: stopped$'
wait_for_title "$WID" Maruvel
kill -0 "$PANEL" 2>/dev/null || fail "the panel ended with the session"
[[ $(grep -c '^morvex: ' "$E2E_TMP/err.log") -eq 3 ]] || fail "engine events: $(grep '^morvex: ' "$E2E_TMP/err.log")"

# PC voice: the same session, and the live voice page in the browser. Opened
# there, it signs the designer in and shows the customer's link; both pages
# play the stream over WebRTC.
click_in_window "$WID" 100 130
click_in_window "$WID" 360 169
wait_for_title "$WID" "正在远程设计..."
wait_for_lines "$E2E_TMP/err.log" '^morvex: connected ' 2
LIVE_PAGE=$(wait_for_browser)
[[ "$LIVE_PAGE" == "https://localhost:$MARUVEL_E2E_PORT/live/index.php?ds=s13700000003&dsvoice=1" ]] ||
    fail "the live voice page opened at $LIVE_PAGE"
trust_ca_for_chromium "$MARUVEL_PKI/ca.pem" "$E2E_TMP/home"
HOME=$E2E_TMP/home TMPDIR=$E2E_TMP timeout 150 node "$(dirname "$0")/../service/live_play.js" \
    "$(dirname "$MARUVEL_SERVICE")/web/npm/node_modules/playwright-core" /usr/bin/chromium designer "$LIVE_PAGE" \
    13700000003 "$PASSWORD" >"$E2E_TMP/play.log" 2>&1 || fail "live pages: $(cat "$E2E_TMP/play.log")"
for page in /live/index.php /live/watch; do
    grep -q "^$page played .* status 直播中 mode 实时直播（WebRTC）$" "$E2E_TMP/play.log" ||
        fail "$page did not play over WebRTC: $(cat "$E2E_TMP/play.log")"
done
grep -q "^link https://localhost:$MARUVEL_E2E_PORT/live/watch?ds=s13700000003&key=[0-9a-f]\{64\}$" "$E2E_TMP/play.log" ||
    fail "no customer's link: $(cat "$E2E_TMP/play.log")"
end_panel_by TERM
[[ $(grep -c '^morvex: stopped$' "$E2E_TMP/err.log") -eq 2 ]] ||
    fail "the engine was not stopped at SIGTERM: $(grep '^morvex: ' "$E2E_TMP/err.log")"
echo "remote design through the panel: ok"
