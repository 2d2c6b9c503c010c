#!/bin/bash
# The engine streams the screen: under Xvfb with a painted background, the
# published stream is H.264 of the screen's size (rounded down to even) at the
# engine's frame rate and shows the picture; the ingest serves it as HLS too.
# Also: a display that cannot be opened ends main2 with a message, exit2
# before main2 is not lost, a late exit2 does not spoil the next
# session, a second session in the same process streams again, exit2
# ends a streaming main2 promptly, a screen larger than 1920x1080 is scaled
# down keeping its shape, and a screen that goes away mid-session ends main2
# with a message.
#   stream.sh HOST LIBRARY
source "$(dirname "$0")/../support/shell/ingest.sh"
MORVEX_HOST=$1
MORVEX_LIB=$2

E2E_SCREEN=1023x601x24 start_display --no-wm
convert -size 1023x601 xc:'#ff0000' -fill '#0000ff' -draw 'rectangle 512,0 1022,600' "$E2E_TMP/bg.png"
display -window root "$E2E_TMP/bg.png" || true
start_ingest
url="rtmp://127.0.0.1:$INGEST_RTMP/live/s13800000000"

# exit2 before main2: the session ends at once without streaming.
start_host early s13800000000 stop start join 1000
finish_host early
grep -q '^morvex: stopped$' "$E2E_TMP/early.err" || fail "early stop: $(cat "$E2E_TMP/early.err")"
! grep -q 'connected' "$E2E_TMP/early.err" || fail "streamed despite an earlier exit2"

# A display that cannot be opened: FFmpeg's failure is a message and a return.
DISPLAY=:64999 start_host nodisplay s13800000000 start join 10000
finish_host nodisplay
grep -q '^host: [0-9]* returned -1$' "$E2E_TMP/nodisplay.out" || fail "no display: $(cat "$E2E_TMP/nodisplay.out")"
grep -q '^morvex: failed: cannot capture display :64999: ' "$E2E_TMP/nodisplay.err" ||
    fail "no display: $(cat "$E2E_TMP/nodisplay.err")"

# Two sessions in one process; the exit2 after the first has returned comes
# late and must not end the second.
start_host main s13800000000 start waitfile "$E2E_TMP/probed1" stop join 1000 \
    stop sleep 1200 start waitfile "$E2E_TMP/probed2" stop join 1000
wait_for_lines "$E2E_TMP/main.err" '^morvex: connected' 1

expect_stream "$url" "1022 600"
expect_red_blue "$url" 300 100 900

hls=$(timeout 20 ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height \
    -of csv=p=0 "http://127.0.0.1:$INGEST_HTTP/hls/s13800000000.m3u8") || fail "no HLS playlist"
[[ "$(head -n1 <<<"$hls")" == "h264,1022,600" ]] || fail "HLS stream is '$hls'"
touch "$E2E_TMP/probed1"

wait_for_lines "$E2E_TMP/main.err" '^morvex: connected' 2
expect_stream "$url" "1022 600"
touch "$E2E_TMP/probed2"
finish_host main

[[ $(grep -c '^morvex: stopped$' "$E2E_TMP/main.err") -eq 2 ]] || fail "sessions: $(cat "$E2E_TMP/main.err")"
# One line per event and nothing from FFmpeg itself.
! grep -v '^morvex: ' "$E2E_TMP/main.err" || fail "stray lines on standard error"
[[ $(wc -l <"$E2E_TMP/main.err") -eq 6 ]] || fail "events: $(cat "$E2E_TMP/main.err")"
echo "stop to return (ms): $(stop_to_return_ms main | tr '\n' ' ')"

# A 2560x1600 screen streams at 1728x1080; then its X server dies under the
# running session, which ends by itself with one failure line.
E2E_SCREEN=2560x1600x24 start_display --no-wm
big_xvfb=${E2E_PIDS[-1]}
start_host big s13800000001 start join 60000
wait_for_lines "$E2E_TMP/big.err" '^morvex: connected' 1
expect_stream "rtmp://127.0.0.1:$INGEST_RTMP/live/s13800000001" "1728 1080"
kill "$big_xvfb"
finish_host big
grep -q '^host: [0-9]* returned -1$' "$E2E_TMP/big.out" || fail "lost screen: $(cat "$E2E_TMP/big.out")"
grep -q '^morvex: failed: screen capture: ' "$E2E_TMP/big.err" || fail "lost screen: $(cat "$E2E_TMP/big.err")"
