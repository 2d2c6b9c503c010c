#!/bin/bash
# The real program under Xvfb: its window, closing that only minimises, the
# minimise button, no settings file, and the start-up failure path.
# Usage: panel.sh path/to/maruvel
source "$(dirname "$0")/lib.sh"
MARUVEL=$(realpath "$1")

start_display
cd "$E2E_TMP"
"$MARUVEL" >"$E2E_TMP/out.log" 2>"$E2E_TMP/err.log" &
PANEL=$!
E2E_PIDS+=($PANEL)

WID=$(wait_for_window Maruvel)
read -r W H < <(xwininfo -id "$WID" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w, h}')
[[ "$W" == 720 && "$H" == 260 ]] || fail "window is ${W}x${H}, not 720x260"
sleep 0.5
screenshot "$E2E_TMP/panel.png"
[[ -n "${E2E_SHOTS:-}" ]] && cp "$E2E_TMP/panel.png" "$E2E_SHOTS/panel.png"

# A close request from the window manager (WM_DELETE_WINDOW) only minimises.
wmctrl -i -c "$WID"
wait_for_state "$WID" Iconic
sleep 0.3
kill -0 "$PANEL" || fail "the panel exited on a close request"

# Restore it, then press "最小化(X)" (second row, right button).
xdotool windowactivate --sync "$WID" 2>/dev/null || wmctrl -i -a "$WID"
wait_for_state "$WID" Normal
sleep 0.5
click_in_window "$WID" 530 126
wait_for_state "$WID" Iconic
kill -0 "$PANEL" || fail "the panel exited on minimise"

[[ ! -e "$E2E_TMP/imgui.ini" ]] || fail "imgui.ini was written"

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
