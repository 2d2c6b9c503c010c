#!/bin/bash
# Soak of the streaming engine: a long session of the Linux engine and one of
# the Windows engine under Wine at the same time, each on its own busy
# 1280x800 Xvfb screen, pushing to one private ingest. Prints, minute by
# minute, each host's resident memory and the frames its stream carried in
# that minute (counted from the packets' time stamps by a reader of the
# ingest), then the growth after the first minute and the reconnects. Not a
# test: it only prints figures.
#   bench/engine_soak.sh [MINUTES]     (default 20)
# Needs build/ and build-win/ (see bench/engine_win.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-20}
source "$root/bench/lib.sh"
clock=$root/build/tests/streamer/screen_clock
cd "$E2E_TMP"

start_ingest
# start_side NAME HOST LIBRARY [RUNNER...]: a display with the clock painting
# and a session on it that lasts the soak's minutes and a few seconds more.
start_side() {
    local name=$1 host=$2 lib=$3
    shift 3
    start_display --no-wm
    "$clock" paint &
    E2E_PIDS+=($!)
    MORVEX_RUN=("$@") MORVEX_HOST=$host MORVEX_LIB=$lib
    start_host "$name" "s$name" start sleep $((minutes * 60000 + 5000)) stop join 5000
    wait_for_lines "$E2E_TMP/$name.err" '^morvex: connected' 1
    timeout $((minutes * 60 + 120)) ffprobe -v error -select_streams v:0 -show_entries packet=pts_time \
        -of csv=p=0 "rtmp://127.0.0.1:$INGEST_RTMP/live/s$name" >"$E2E_TMP/$name.pts" 2>/dev/null &
    E2E_PIDS+=($!)
}
start_side linux "$root/build/tests/streamer/morvex_host" "$root/build/tests/streamer/libmorvex.so"
wine_gui_prefix
start_side win "$root/build-win/tests/streamer/morvex_host.exe" "Z:$root/build-win/tests/streamer/libmorvex.dll" \
    bash "$WINE_RUN" "$PREFIX"
linux_pid=$(pgrep -n -f "build/tests/streamer/morvex_host .*libmorvex\.so slinux")
win_pid=$(pgrep -n -f 'morvex_host\.exe .*libmorvex\.dll swin')
rss() { awk '/VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }

echo "minute  linux RSS MiB  win RSS MiB"
for m in $(seq "$minutes"); do
    sleep 60
    printf '%6d  %13s  %11s\n' "$m" "$(rss "$linux_pid")" "$(rss "$win_pid")" | tee -a "$E2E_TMP/rss"
done
sleep 8

frames() {  # frames per minute of stream time, whole minutes only
    awk -F, -v n="$minutes" '$1 != "" { c[int($1 / 60)]++ } END { for (i = 0; i < n; i++) printf "%d ", c[i] }' "$1"
}
echo
echo "frames per minute (15 fps = 900):"
echo "  linux: $(frames "$E2E_TMP/linux.pts")"
echo "  win:   $(frames "$E2E_TMP/win.pts")"
growth() { awk -v col="$1" 'NR == 1 { first = $col } { last = $col } END { printf "%+.1f MiB", last - first }' "$E2E_TMP/rss"; }
echo "RSS growth after the first minute: linux $(growth 2), win $(growth 3) (goal <= 5 MB)"
for side in linux win; do
    echo "$side reconnects: $(grep -c '^morvex: dropped' "$E2E_TMP/$side.err" || true)"
done
