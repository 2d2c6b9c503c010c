#!/bin/bash
# maruvel.exe under Wine on a private X display: its 720 x 260 window titled
# "Maruvel" without the minimise and maximise boxes (the sizing border kept),
# the main panel drawn, and a click on "管理客户" reaching the browser (a
# recording xdg-open first on PATH) with the manage-customers address.
# Clicks are placed from the client origin that Windows reports, since Wine
# may centre the window for its own idea of the screen.
# Usage: panel_wine.sh wine_run.sh PREFIX maruvel.exe window_probe.exe SERVICE_BASE
source "$(dirname "$0")/../e2e/lib.sh"
WINE_RUN=$1 PREFIX=$2 MARUVEL=$3 PROBE=$4 SERVICE_BASE=$5
source "$(dirname "$0")/wine_gui.sh"

start_display
wine_gui_prefix
install_fake_browser

cd "$E2E_TMP"
wine_start "$MARUVEL" >"$E2E_TMP/out.log" 2>"$E2E_TMP/err.log"
WID=$(wait_for_window Maruvel)

read -r STYLE CW CH OX OY < <(bash "$WINE_RUN" "$PREFIX" "$PROBE" Maruvel |
    sed -n 's/^style=\(0x[0-9a-f]*\) client=\([0-9]*\)x\([0-9]*\) origin=\(-\?[0-9]*\),\(-\?[0-9]*\).*/\1 \2 \3 \4 \5/p')
[[ -n "${STYLE:-}" ]] || fail "window_probe found no window titled Maruvel"
(( (STYLE & 0x30000) == 0 )) || fail "minimise/maximise boxes still in the style $STYLE"
(( (STYLE & 0x40000) != 0 )) || fail "the sizing border is gone from the style $STYLE"
(( (STYLE & 0xC00000) == 0xC00000 )) || fail "no caption in the style $STYLE"
[[ "$CW" == 720 && "$CH" == 260 ]] || fail "client area is ${CW}x${CH}, not 720x260"
# Wine passes the style on to the window manager as Motif hints: functions
# without minimise (0x8) and maximise (0x10), with resize (0x2).
FUNCS=$(xprop -id "$WID" _MOTIF_WM_HINTS | sed -n 's/.* = [^,]*, \([^,]*\),.*/\1/p')
[[ -n "$FUNCS" ]] && (( (FUNCS & 0x18) == 0 && (FUNCS & 0x2) != 0 )) ||
    fail "window manager hints still offer minimise/maximise: $(xprop -id "$WID" _MOTIF_WM_HINTS)"

# The panel is drawn: the button under the click point gets ImGui's dark
# style button colour (66, 150, 250 at 40 % over the window background),
# clearly blue, where an undrawn window is black or grey. Direct3D under
# Wine takes a while to show the first frame.
pixel_at() {
    convert "$1" -format "%[fx:int(255*p{$2,$3}.r)] %[fx:int(255*p{$2,$3}.g)] %[fx:int(255*p{$2,$3}.b)]\n" info:
}
for i in $(seq 60); do
    screenshot "$E2E_TMP/panel.png"
    read -r R G B < <(pixel_at "$E2E_TMP/panel.png" $((OX + 100)) $((OY + 56)))
    (( B > R + 40 && B > 90 )) && break
    sleep 0.5
done
[[ -n "${E2E_SHOTS:-}" ]] && cp "$E2E_TMP/panel.png" "$E2E_SHOTS/wine-panel.png"
(( B > R + 40 && B > 90 )) || fail "no button drawn at client 100,56 (colour $R,$G,$B)"

xdotool mousemove $((OX + 100)) $((OY + 56))
sleep 0.3
xdotool click 1
ADDRESS=$(wait_for_browser) || fail "no browser launch after the click; stderr: $(cat "$E2E_TMP/err.log")"
EXPECTED="$SERVICE_BASE/module/passport/urllogin.php?user=1&mac=000000000000"
[[ "$ADDRESS" == "$EXPECTED" ]] || fail "browser got '$ADDRESS', expected '$EXPECTED'"
echo "e2e wine panel: ok (style $STYLE, origin $OX,$OY)"
