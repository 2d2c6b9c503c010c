#!/bin/bash
# The Windows engine library under Wine, driven by the test host
# (morvex_host.exe) through the library's test build (ingest address from
# MORVEX_TEST_INGEST), on a private X display whose screen shows a red and a
# blue half:
#  - it streams the desktop: H.264 at the screen's size, 15 fps, a keyframe
#    every 2 s, the screen's colours; a second session in the process too;
#  - exit2 ends main2 promptly while streaming and while connecting;
#  - nothing listening, a host that does not resolve, a stream id outside
#    the rule: one line and main2 returns -1;
#  - a dropped ingest comes back and so does the stream;
#  - at 144 DPI the stream still has the full physical screen size, and the
#    capture's own test (capture_win32_test.exe) passes: the capturing thread
#    is per-monitor DPI aware and grabs the whole primary monitor, on the
#    frame rate's ticks, with the pointer drawn.
# Usage: engine_wine.sh wine_run.sh PREFIX morvex_host.exe libmorvex.dll capture_win32_test.exe
source "$(dirname "$0")/../support/shell/wine.sh"
WINE_RUN=$1 PREFIX=$2
MORVEX_RUN=(bash "$WINE_RUN" "$PREFIX")
MORVEX_HOST=$3
MORVEX_LIB="Z:$4"  # a full Windows path: the library's own folder is searched
CAPTURE_TEST=$5

start_display --no-wm
wine_gui_prefix
cd "$E2E_TMP"  # Wine's current drive is then the Unix root, as the host's paths expect
convert -size 1280x800 xc:'#ff0000' -fill '#0000ff' -draw 'rectangle 640,0 1279,799' "$E2E_TMP/bg.png"
display -window root "$E2E_TMP/bg.png" || true
start_ingest
url="rtmp://127.0.0.1:$INGEST_RTMP/live/s13912345678"

# --- streaming, and exit2 while streaming ---------------------------------------
start_host main s13912345678 start waitfile "$E2E_TMP/probed1" stop join 1000 \
    start waitfile "$E2E_TMP/probed2" stop join 1000
wait_for_lines "$E2E_TMP/main.err" '^morvex: connected' 1
expect_stream "$url" "1280 800"
expect_red_blue "$url" 400 100 1100
touch "$E2E_TMP/probed1"
wait_for_lines "$E2E_TMP/main.err" '^morvex: connected' 2
expect_stream "$url" "1280 800"
touch "$E2E_TMP/probed2"
finish_host main
[[ $(grep -c '^morvex: stopped$' "$E2E_TMP/main.err") -eq 2 ]] || fail "sessions: $(cat "$E2E_TMP/main.err")"
echo "streaming: stop to return $(stop_to_return_ms main | tr '\n' ' ')ms"

# --- exit2 while connecting to an ingest that never answers ---------------------
start_silent_listener
MORVEX_TEST_INGEST="rtmp://127.0.0.1:$SILENT_PORT/live" start_host silent s1 start sleep 1500 stop join 1000
finish_host silent
grep -q '^morvex: stopped$' "$E2E_TMP/silent.err" || fail "silent: $(cat "$E2E_TMP/silent.err")"
echo "connecting: stop to return $(stop_to_return_ms silent) ms"

# --- bad input and an unreachable ingest: one line, main2 returns ---------------
expect_unreachable_ingests
start_host badid "s1/../other" start join 1000
finish_host badid
expect_refused badid '^morvex: failed: invalid stream id$'

# --- the ingest drops and comes back --------------------------------------------
start_host rc s7 start waitfile "$E2E_TMP/back" stop join 1000
wait_for_lines "$E2E_TMP/rc.err" '^morvex: connected' 1
stop_ingest
wait_for_lines "$E2E_TMP/rc.err" '^morvex: retrying' 2
INGEST_KEEP_PORTS=1 start_ingest
wait_for_lines "$E2E_TMP/rc.err" '^morvex: connected' 2
expect_stream "rtmp://127.0.0.1:$INGEST_RTMP/live/s7" "1280 800"
touch "$E2E_TMP/back"
finish_host rc

# --- 150 % scaling: 144 DPI for the whole prefix, put back afterwards -----------
wine_set_dpi 144
bash "$WINE_RUN" "$PREFIX" "$CAPTURE_TEST" >"$E2E_TMP/capture.log" 2>&1 || fail "screen grab at 144 DPI: $(cat "$E2E_TMP/capture.log")"
start_host dpi s8 start waitfile "$E2E_TMP/dpi" stop join 1000
wait_for_lines "$E2E_TMP/dpi.err" '^morvex: connected' 1
expect_stream "rtmp://127.0.0.1:$INGEST_RTMP/live/s8" "1280 800"
touch "$E2E_TMP/dpi"
finish_host dpi
echo "wine engine: ok"
