#!/bin/bash
# The real program under Xvfb, signed in by machine identity against the
# reference account service: its window, closing that only minimises, the web
# buttons, the minimise button, quitting from the status dialog, no settings
# file, and the start-up failure path.
source "$(dirname "$0")/lib.sh"

start_display
start_service
ID=$(machine_id)
add_account 13700000001 面板测试 --mac "$ID" >/dev/null
install_fake_browser
start_panel

read -r W H < <(xwininfo -id "$WID" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w, h}')
[[ "$W" == 720 && "$H" == 260 ]] || fail "window is ${W}x${H}, not 720x260"
wait_for_line "$E2E_TMP/out.log" '^=== 登录成功 ===$'
shot panel

# A close request from the window manager (WM_DELETE_WINDOW) only minimises.
wmctrl -i -c "$WID"
wait_for_state "$WID" Iconic
sleep 0.3
kill -0 "$PANEL" || fail "the panel exited on a close request"
xdotool windowactivate --sync "$WID" 2>/dev/null || wmctrl -i -a "$WID"
wait_for_state "$WID" Normal
sleep 0.5

# "管理客户" opens the customer page signed in by this machine's identity.
click_in_window "$WID" 100 60
wait_for_line "$E2E_TMP/opened" "/module/passport/urllogin.php?user=1&mac=$ID\$"
URL=$(tail -n1 "$E2E_TMP/opened")
[[ "$URL" == "https://localhost:$MARUVEL_E2E_PORT/module/passport/urllogin.php?user=1&mac=$ID" ]] \
    || fail "opened $URL"
fetch "$URL" | grep -q '面板测试' || fail "the customer page does not show the account"

# "最小化(X)" (second row, right button).
click_in_window "$WID" 530 130
wait_for_state "$WID" Iconic
kill -0 "$PANEL" || fail "the panel exited on minimise"
xdotool windowactivate --sync "$WID" 2>/dev/null || wmctrl -i -a "$WID"
wait_for_state "$WID" Normal
sleep 0.5

# "登录/退出" shows the signed-in state; "退出" ends the program with status 0.
click_in_window "$WID" 600 60
shot status-signed-in
click_in_window "$WID" 360 195
for i in $(seq 50); do kill -0 "$PANEL" 2>/dev/null || break; sleep 0.1; done
set +e
wait "$PANEL"
STATUS=$?
set -e
[[ "$STATUS" == 0 ]] || fail "exit status $STATUS after 退出"
[[ ! -e "$E2E_TMP/cwd/imgui.ini" ]] || fail "imgui.ini was written"

# Start-up failure: one line with SDL's reason and exit status -1.
set +e
SDL_VIDEODRIVER=no-such-driver "$MARUVEL" >"$E2E_TMP/fail.out" 2>"$E2E_TMP/fail.err"
STATUS=$?
set -e
[[ "$STATUS" == 255 ]] || fail "exit status $STATUS after a failed SDL_Init"
[[ "$(wc -l <"$E2E_TMP/fail.err")" == 1 ]] || fail "expected one error line, got: $(cat "$E2E_TMP/fail.err")"
grep -q '^SDL_Init 失败: .\+' "$E2E_TMP/fail.err" || fail "wrong failure line: $(cat "$E2E_TMP/fail.err")"
[[ ! -s "$E2E_TMP/fail.out" ]] || fail "unexpected standard output"
echo "e2e panel: ok"
