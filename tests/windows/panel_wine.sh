#!/bin/bash
# The panel under Wine on a private X display.
#  1. maruvel.exe as released: its 720 x 260 window titled "Maruvel" without
#     the minimise and maximise boxes (the sizing border kept), drawn with
#     the Chinese font from the Windows fonts folder; with no service
#     reachable the status dialog covers the panel.
#  2. The end-to-end copy, which signs in by machine identity at a local
#     HTTPS server (test CA, see login_schannel.sh): the panel is uncovered
#     and a click on "管理客户" reaches the browser (a recording xdg-open
#     first on PATH) with the manage-customers address and the machine
#     identity the login sent.
# Clicks are placed from the client origin that Windows reports, since Wine
# may centre the window for its own idea of the screen.
# Usage: panel_wine.sh wine_run.sh PREFIX maruvel.exe e2e-panel.exe window_probe.exe PKI_DIR
source "$(dirname "$0")/../e2e/lib.sh"
WINE_RUN=$1 PREFIX=$2 MARUVEL=$3 E2E_PANEL=$4 PROBE=$5 PKI=$6
source "$(dirname "$0")/wine_gui.sh"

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
# The Chinese font that wine_gui_prefix put into the Windows fonts folder is
# found there: no fallback warning.
! grep -q '警告' "$E2E_TMP/release.err" || fail "font warning: $(cat "$E2E_TMP/release.err")"
kill "$RELEASE"
wait_for_no_window Maruvel

# --- 2. signed in: the panel's button opens the page ------------------------
serve_reply service "$PKI/trusted/localhost.pem" "$PKI/trusted/localhost.key" PORT
export MARUVEL_TEST_SERVICE_BASE="https://localhost:$PORT"

wine_start "$E2E_PANEL" >"$E2E_TMP/out.log" 2>"$E2E_TMP/err.log"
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
echo "e2e wine panel: ok (style $STYLE, origin $OX,$OY, mac $MAC)"
