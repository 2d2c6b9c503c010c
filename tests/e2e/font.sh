#!/bin/bash
# The real program under Xvfb with the machine's fonts (a Chinese font from
# Debian installed): no font warning, and the panel's first label drawn in
# an 18-pixel Chinese font rather than the built-in font's fallback glyphs.
# Usage: font.sh path/to/maruvel   (E2E_SHOTS=<dir> keeps the screenshot)
source "$(dirname "$0")/lib.sh"
MARUVEL=$(realpath "$1")

start_display --no-wm
cd "$E2E_TMP"
"$MARUVEL" >"$E2E_TMP/out.log" 2>"$E2E_TMP/err.log" &
E2E_PIDS+=($!)
WID=$(wait_for_window Maruvel)
sleep 1
import -window "$WID" "$E2E_TMP/panel.png"
[[ -n "${E2E_SHOTS:-}" ]] && cp "$E2E_TMP/panel.png" "$E2E_SHOTS/font-panel.png"

! grep -q '警告' "$E2E_TMP/err.log" || fail "font warning: $(cat "$E2E_TMP/err.log")"

# "请选择操作：" is the first line of the panel, at the top left; a dialog
# opened over the panel leaves that line uncovered. In an 18-pixel Chinese
# font its bright pixels span about 79 x 14; the built-in font's question
# marks in place of the characters span about 40 x 8.
read -r W H < <(convert "$E2E_TMP/panel.png" -crop 360x24+0+4 +repage -colorspace gray -threshold 50% \
                    -trim -format '%w %h\n' info:)
(( W >= 65 && W <= 130 && H >= 12 && H <= 22 )) || fail "first label's ink is ${W}x${H} px"
echo "e2e font: ok (first label ${W}x${H} px)"
