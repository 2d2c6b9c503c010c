#!/bin/bash
# The live pages play a real stream: under Xvfb with a red and blue screen,
# the test build of the engine streams to a private ingest, the service
# relays its HLS, and headless Chromium (driven by playwright-core) plays the
# customer's viewer page and the designer's live voice page: the video's time
# advances and a frame shows the screen's colours. No policy violation may
# appear in the console.
#   live_chromium.sh SERVICE PKI_DIR WEB_DIR HOST ENGINE
source "$(dirname "$0")/../support/shell/ingest.sh"
SERVICE=$(realpath "$1")
PKI=$(realpath "$2")
WEB=$(realpath "$3")
MORVEX_HOST=$4
MORVEX_LIB=$5
ID=s13800000000

E2E_SCREEN=640x360x24 start_display --no-wm
convert -size 640x360 xc:'#ff0000' -fill '#0000ff' -draw 'rectangle 320,0 639,359' "$E2E_TMP/bg.png"
display -window root "$E2E_TMP/bg.png" || true
start_ingest
start_account_service "$SERVICE" "$PKI" "$E2E_TMP/data" --web "$WEB" --hls "http://127.0.0.1:$INGEST_HTTP"
trust_ca_for_chromium "$PKI/ca.pem" "$E2E_TMP/home"

start_host engine "$ID" start waitfile "$E2E_TMP/played" stop join 2000
wait_for_lines "$E2E_TMP/engine.err" '^morvex: connected' 1
# The relayed playlist appears once the ingest has cut its first segment.
for _ in $(seq 150); do
    curl -sf --cacert "$PKI/ca.pem" -o /dev/null "$SERVICE_URL/live/hls/$ID.m3u8" && break
    sleep 0.2
done
curl -sf --cacert "$PKI/ca.pem" -o /dev/null "$SERVICE_URL/live/hls/$ID.m3u8" || fail "no relayed playlist"

HOME=$E2E_TMP/home TMPDIR=$E2E_TMP timeout 150 node "$(dirname "$0")/live_play.js" "$WEB/npm/node_modules/playwright-core" \
    /usr/bin/chromium "$SERVICE_URL/live/watch?ds=$ID" "$SERVICE_URL/live/index.php?ds=$ID&dsvoice=1" \
    >"$E2E_TMP/play.log" 2>&1 || fail "playback: $(cat "$E2E_TMP/play.log")"
touch "$E2E_TMP/played"
finish_host engine
cat "$E2E_TMP/play.log"
! grep -qi 'content security policy\|refused' "$E2E_TMP/play.log" || fail "the page's policy blocked something"

for page in /live/watch /live/index.php; do
    read -r _ _ t0 t1 _ size _ left _ right _ status <<<"$(grep "^$page played " "$E2E_TMP/play.log")"
    awk -v a="$t0" -v b="$t1" 'BEGIN { exit !(b - a >= 1.5) }' || fail "$page: video time went from $t0 to $t1"
    [[ "$size" == "640x360" ]] || fail "$page: video is $size"
    IFS=, read -r r g b <<<"$left"
    [[ $r -gt 200 && $g -lt 60 && $b -lt 60 ]] || fail "$page: left of the frame is $left, want red"
    IFS=, read -r r g b <<<"$right"
    [[ $r -lt 60 && $g -lt 60 && $b -gt 200 ]] || fail "$page: right of the frame is $right, want blue"
    [[ "$status" == "直播中" ]] || fail "$page: status reads '$status'"
done
echo "live pages in Chromium: ok"
