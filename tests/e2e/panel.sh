#!/bin/bash
# The real program under Xvfb, signed in by machine identity against the
# reference account service: its window (no minimise or maximise for the
# window manager, the program's icon), closing that only minimises, the web
# buttons, sleeping while idle yet answering a click at once, the minimise
# button, a second start that raises the first instead, quitting from the
# status dialog and by SIGINT, the window at 150 %, no settings file, and the
# start-up failure path.
source "$(dirname "$0")/../support/shell/service.sh"

start_display
start_service
ID=$(machine_id)
add_account 13700000001 面板测试 --mac "$ID" >/dev/null
install_fake_browser
start_panel

read -r W H < <(xwininfo -id "$WID" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w, h}')
[[ "$W" == 720 && "$H" == 260 ]] || fail "window is ${W}x${H}, not 720x260"
wait_for_lines "$E2E_TMP/out.log" '^=== 登录成功 ===$'
shot panel

# Motif hints: move, resize and close (0x26) for the window manager, no
# minimise (0x8) or maximise (0x10); decorations without their boxes.
HINTS=$(xprop -id "$WID" _MOTIF_WM_HINTS)
read -r FLAGS FUNCS DECOR < <(sed -n 's/.* = \([^,]*\), \([^,]*\), \([^,]*\),.*/\1 \2 \3/p' <<<"$HINTS")
[[ -n "$FUNCS" ]] && (( (FLAGS & 3) == 3 && FUNCS == 0x26 && (DECOR & 0x60) == 0 && (DECOR & 0x8) != 0 )) ||
    fail "window manager hints: $HINTS"
ICON=$(xprop -id "$WID" _NET_WM_ICON)
[[ "$ICON" == *"Icon (64 x 64):"* ]] || fail "no 64 x 64 icon: ${ICON:0:80}"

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
URL=$(wait_for_browser)
[[ "$URL" == "https://localhost:$MARUVEL_E2E_PORT/module/passport/urllogin.php?user=1&mac=$ID" ]] \
    || fail "opened $URL"
fetch "$URL" | grep -q '面板测试' || fail "the customer page does not show the account"

# Idle, the panel sleeps: in 3 s it uses at most 0.15 s of processor time
# (drawing all the time it used all of one core).
sleep 1
T0=$(cpu_ticks "$PANEL")
sleep 3
T1=$(cpu_ticks "$PANEL")
(( (T1 - T0) * 100 <= 15 * $(getconf CLK_TCK) )) || fail "idle panel used $((T1 - T0)) ticks in 3 s"

# ...and a click still gets its frame at once: "最小化(X)" (second row, right
# button) pressed while the panel sleeps minimises within a second, well
# before its longest sleep would have ended.
xdotool mousemove --window "$WID" 530 130
sleep 1
CLICKED=$(date +%s%N)
xdotool click 1
wait_for_state "$WID" Iconic
LATENCY_MS=$(( ($(date +%s%N) - CLICKED) / 1000000 ))
(( LATENCY_MS < 1000 )) || fail "a click on the sleeping panel took $LATENCY_MS ms"
kill -0 "$PANEL" || fail "the panel exited on minimise"

# A second start hands over to the running panel: it exits with status 0
# without a window, and the first comes back from its minimised state.
set +e
timeout 20 "$MARUVEL" >"$E2E_TMP/second.out" 2>&1
STATUS=$?
set -e
[[ "$STATUS" == 0 ]] || fail "second start: status $STATUS, $(cat "$E2E_TMP/second.out")"
wait_for_state "$WID" Normal
[[ $(xdotool search --name '^Maruvel$' | wc -l) == 1 ]] || fail "a second panel window exists"
kill -0 "$PANEL" || fail "the first panel ended on the second start"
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

# With the desktop at 144 DPI (Xft.dpi) the panel opens at 150 %: 1080 x 390,
# its buttons where 1.5 times their places at 100 % put them.
xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t144\n')"
start_panel
wait_for_lines "$E2E_TMP/out.log" '^=== 登录成功 ===$'
read -r W H < <(xwininfo -id "$WID" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w, h}')
[[ "$W" == 1080 && "$H" == 390 ]] || fail "window at 144 DPI is ${W}x${H}, not 1080x390"
shot panel-150
click_in_window "$WID" 795 195
wait_for_state "$WID" Iconic

# Ctrl-C in a terminal (SIGINT) ends the panel as "退出" does, even while
# it is minimised.
end_panel_by INT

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
