#!/bin/bash
# The real program under Xvfb with the machine's fonts (a Chinese font from
# Debian installed): no font warning, the panel's first label drawn in an
# 18-pixel Chinese font rather than the built-in font's fallback glyphs, and
# a character typed into the login dialog that the atlas did not hold at
# start-up drawn from the font at once, everything else on screen unchanged.
# Usage: font.sh path/to/maruvel   (E2E_SHOTS=<dir> keeps the screenshots)
source "$(dirname "$0")/../support/shell/display.sh"
MARUVEL=$(realpath "$1")

start_display --no-wm
cd "$E2E_TMP"
"$MARUVEL" >"$E2E_TMP/out.log" 2>"$E2E_TMP/err.log" &
E2E_PIDS+=($!)
WID=$(wait_for_window Maruvel)

# "请选择操作：" is the first line of the panel, at the top left; a dialog
# opened over the panel leaves that line uncovered. In an 18-pixel Chinese
# font its bright pixels span about 79 x 14; the built-in font's question
# marks in place of the characters span about 40 x 8. The first frame waits
# for the sign-in attempt, so look until the label is there.
label_ok() {
    import -window "$WID" "$E2E_TMP/panel.png"
    read -r W H < <(convert "$E2E_TMP/panel.png" -crop 360x24+0+4 +repage -colorspace gray -threshold 50% \
                        -trim -format '%w %h\n' info: 2>/dev/null)
    (( W >= 65 && W <= 130 && H >= 12 && H <= 22 ))
}
for i in $(seq 60); do
    label_ok && break
    sleep 0.5
done
[[ -n "${E2E_SHOTS:-}" ]] && cp "$E2E_TMP/panel.png" "$E2E_SHOTS/font-panel.png"
label_ok || fail "first label's ink is ${W}x${H} px"
! grep -q '警告' "$E2E_TMP/err.log" || fail "font warning: $(cat "$E2E_TMP/err.log")"

# The failed sign-in at start (no service here) leaves the status dialog
# open; its "登录" opens the login dialog, whose phone field gets the typing.
click_in_window "$WID" 127 198
click_in_window "$WID" 275 106
FIELD='rectangle 128,90 422,122'
shot() { sleep 0.4; import -window "$WID" "$E2E_TMP/$1.png"; }
erase() { xdotool keydown BackSpace; sleep 0.1; xdotool keyup BackSpace; sleep 0.2; }
# xdotool maps a spare key to the character while it types; the delay keeps
# that mapping in place until the program has read the key.
type_char() { xdotool type --delay 400 "$1"; }
differing() {  # pixels that differ between two screenshots, optionally with the field masked
    local a=$E2E_TMP/$1.png b=$E2E_TMP/$2.png
    if [[ "${3:-}" == masked ]]; then
        convert "$a" -fill black -draw "$FIELD" "$E2E_TMP/$1-m.png"
        convert "$b" -fill black -draw "$FIELD" "$E2E_TMP/$2-m.png"
        a=$E2E_TMP/$1-m.png b=$E2E_TMP/$2-m.png
    fi
    compare -metric AE -fuzz 10% "$a" "$b" null: 2>&1 || true
}
shot empty
type_char '?'; shot question; erase
type_char '龘'; shot rare
[[ -n "${E2E_SHOTS:-}" ]] && cp "$E2E_TMP/rare.png" "$E2E_SHOTS/font-typed.png"

(( $(differing empty rare) > 0 )) || fail "the typed character never reached the field"
# Drawn as the fallback glyph, it would look exactly like the typed "?".
(( $(differing question rare) > 100 )) || fail "龘 is drawn as the fallback glyph"
# The atlas was rebuilt and its texture recreated: every other text is as before.
(( $(differing empty rare masked) == 0 )) || fail "text outside the field changed when the atlas grew"
echo "e2e font: ok (first label ${W}x${H} px)"
