#!/bin/bash
# The panel under Wine on a private X display.
#  1. maruvel.exe as released: its 720 x 260 window titled "Maruvel" without
#     the minimise and maximise boxes (the sizing border kept), drawn with
#     the Chinese font from the Windows fonts folder; with no service
#     reachable the status dialog covers the panel.
#  2. The end-to-end copy, which signs in by machine identity at a local
#     HTTPS server (test CA, see tests/account/login_schannel.sh): the panel
#     is uncovered and a click on "管理客户" reaches the browser (a recording
#     xdg-open first on PATH) with the manage-customers address and the
#     machine identity the login sent.
#  3. A second start of the same program hands over to the running one.
#  4. At 150 % (144 DPI) the released program opens at 1080 x 390 and draws
#     everything half as large again: the status dialog's "登录" button and
#     its label measured in screenshots against those of part 1.
# Clicks are placed from the client origin that Windows reports, since Wine
# may centre the window for its own idea of the screen.
# Usage: panel_wine.sh wine_run.sh PREFIX maruvel.exe e2e-panel.exe window_probe.exe PKI_DIR
source "$(dirname "$0")/../support/shell/wine.sh"
WINE_RUN=$1 PREFIX=$2 MARUVEL=$3 E2E_PANEL=$4 PROBE=$5 PKI=$6

# sc VALUE: a size at scale 1 at the scale SCALE, in whole pixels.
sc() { awk -v v="$1" -v s="$SCALE" 'BEGIN { print int(v * s) }'; }

# measure_login_button SHOT SCALE: in the screenshot (client origin OX,OY),
# BUTTON_H is the height of the status dialog's "登录" button (its blue
# down one column) and LABEL the width and height of its label's ink.
measure_login_button() {
    local shot="$E2E_TMP/$1"
    SCALE=$2
    BUTTON_H=$(convert "$shot" +repage -crop "1x$(sc 90)+$((OX + $(sc 40)))+$((OY + $(sc 150)))" +repage \
        -fx '(b > r + 0.16 && b > 0.35) ? 1 : 0' -format '%[fx:round(mean * h)]' info:)
    LABEL=$(convert "$shot" +repage -crop "$(sc 224)x$(sc 54)+$((OX + $(sc 16)))+$((OY + $(sc 172)))" +repage \
        -colorspace gray -threshold 75% -trim -format '%w %h' info:)
}

start_display
wine_gui_prefix
install_fake_browser
cd "$E2E_TMP"

# --- 1. the released program -------------------------------------------------
wine_start "$MARUVEL" >"$E2E_TMP/release.out" 2>"$E2E_TMP/release.err"
RELEASE=$!
WID=$(wait_for_window Maruvel)
probe_window "$PROBE"
(( (STYLE & 0x30000) == 0 )) || fail "minimise/maximise boxes still in the style $STYLE"
(( (STYLE & 0x40000) != 0 )) || fail "the sizing border is gone from the style $STYLE"
(( (STYLE & 0xC00000) == 0xC00000 )) || fail "no caption in the style $STYLE"
[[ "$CW" == 720 && "$CH" == 260 ]] || fail "client area is ${CW}x${CH}, not 720x260"
# Wine passes the style on to the window manager as Motif hints: functions
# without minimise (0x8) and maximise (0x10), with resize (0x2).
FUNCS=$(xprop -id "$WID" _MOTIF_WM_HINTS | sed -n 's/.* = [^,]*, \([^,]*\),.*/\1/p')
[[ -n "$FUNCS" ]] && (( (FUNCS & 0x18) == 0 && (FUNCS & 0x2) != 0 )) ||
    fail "window manager hints still offer minimise/maximise: $(xprop -id "$WID" _MOTIF_WM_HINTS)"
# The status dialog: its "登录" button (beside its label), ImGui's button blue, where the panel's
# own buttons would sit darkened behind the modal dimming.
wait_for_blue 40 185 release.png || fail "status dialog not drawn over the panel"
measure_login_button release.png 1
BUTTON_100=$BUTTON_H LABEL_100=$LABEL
# The Chinese font that wine_gui_prefix put into the Windows fonts folder is
# found there: no fallback warning.
! grep -q '警告' "$E2E_TMP/release.err" || fail "font warning: $(cat "$E2E_TMP/release.err")"
kill "$RELEASE"
wait_for_no_window Maruvel

# --- 2. signed in: the panel's button opens the page ------------------------
serve_reply service "$PKI/trusted/localhost.pem" "$PKI/trusted/localhost.key" PORT
export MARUVEL_TEST_SERVICE_BASE="https://localhost:$PORT"

wine_start "$E2E_PANEL" >"$E2E_TMP/out.log" 2>"$E2E_TMP/err.log"
SIGNED_IN=$!
WID=$(wait_for_window Maruvel)
probe_window "$PROBE"
wait_for_blue 30 56 panel.png || fail "panel button not uncovered at client 30,56; stderr: $(cat "$E2E_TMP/err.log")"
MAC=$(sed -n 's/.*"body": "phone=[^&]*&password=[^&]*&mac=\([0-9A-F]\{12\}\)".*/\1/p' "$E2E_TMP/service.requests" | head -n1)
[[ -n "$MAC" ]] || fail "no machine login reached the server: $(cat "$E2E_TMP/service.requests")"
grep -q '=== 登录成功 ===' "$E2E_TMP/out.log" || fail "no sign-in line: $(cat "$E2E_TMP/out.log")"

xdotool mousemove $((OX + 100)) $((OY + 56))
sleep 0.3
xdotool click 1
ADDRESS=$(wait_for_browser) || fail "no browser launch after the click; stderr: $(cat "$E2E_TMP/err.log")"
EXPECTED="$MARUVEL_TEST_SERVICE_BASE/module/passport/urllogin.php?user=1&mac=$MAC"
[[ "$ADDRESS" == "$EXPECTED" ]] || fail "browser got '$ADDRESS', expected '$EXPECTED'"

# --- 3. one panel at a time ----------------------------------------------------
# Minimised with its own button, then started again: the second start exits
# with status 0 without a window of its own, and the first is restored.
xdotool mousemove $((OX + 530)) $((OY + 130))
sleep 0.3
xdotool click 1
for i in $(seq 50); do
    probe_window "$PROBE"
    [[ "$ICONIC" == 1 ]] && break
    sleep 0.2
done
[[ "$ICONIC" == 1 ]] || fail "the panel did not minimise"
set +e
timeout 60 bash "$WINE_RUN" "$PREFIX" "$E2E_PANEL" >"$E2E_TMP/second.out" 2>&1
STATUS=$?
set -e
[[ "$STATUS" == 0 ]] || fail "second start: status $STATUS, $(cat "$E2E_TMP/second.out")"
probe_window "$PROBE"
[[ "$ICONIC" == 0 ]] || fail "the running panel was not restored by the second start"
[[ $(xdotool search --onlyvisible --name '^Maruvel$' | wc -l) == 1 ]] || fail "a second panel window exists"
[[ $(grep -c '=== 登录成功 ===' "$E2E_TMP/out.log") == 1 ]] || fail "the second start signed in too"

# --- 4. at 150 % -------------------------------------------------------------------
kill "$SIGNED_IN"
wait_for_no_window Maruvel
wine_set_dpi 144
wine_start "$MARUVEL" >"$E2E_TMP/release144.out" 2>"$E2E_TMP/release144.err"
wait_for_window Maruvel >/dev/null
probe_window "$PROBE"
[[ "$CW" == 1080 && "$CH" == 390 ]] || fail "client area at 150 % is ${CW}x${CH}, not 1080x390"
wait_for_blue 60 277 release144.png || fail "status dialog not drawn at 150 %"
measure_login_button release144.png 1.5
read -r LW LH <<<"$LABEL_100"
read -r LW15 LH15 <<<"$LABEL"
(( BUTTON_100 == 54 && BUTTON_H >= 80 && BUTTON_H <= 82 )) || fail "button heights $BUTTON_100 and $BUTTON_H"
# The label is rendered at 27 px instead of 18: its ink 1.5 times as large,
# to within the 3 pixels by which FreeType's hinting may move its edges.
(( LH >= 10 && (2 * LH15 - 3 * LH) ** 2 <= 36 && (2 * LW15 - 3 * LW) ** 2 <= 36 )) ||
    fail "label ink ${LABEL_100// /x} at 100 %, ${LABEL// /x} at 150 %"
echo "e2e wine panel: ok (style $STYLE, origin $OX,$OY, mac $MAC, 150 %: button $BUTTON_H, label ${LABEL// /x})"
