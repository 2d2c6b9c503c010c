# Shared steps of the engine benchmarks: the tests' shell library up to its
# Wine layer, Wine in a prefix of the benchmarks' own, and the ffmpeg CLI
# stream. Source it first.
BENCH_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$BENCH_ROOT/tests/support/shell/wine.sh"
WINE_RUN=$BENCH_ROOT/tests/support/shell/wine_run.sh
PREFIX=$BENCH_ROOT/build-win/wineprefix-bench

# start_cli_stream URL KBPS SECONDS: the ffmpeg command line doing what the
# engine does (x11grab of $DISPLAY -> x264 with the engine's settings -> FLV
# over RTMP) in the background; its pid goes to CLI_PID, errors to
# $E2E_TMP/cli.err. GNU time's "user sys maxrss_kb" goes to $E2E_TMP/cli.time.
start_cli_stream() {
    /usr/bin/time -f "%U %S %M" -o "$E2E_TMP/cli.time" \
        ffmpeg -hide_banner -nostdin -loglevel error \
        -f x11grab -framerate 15 -draw_mouse 1 -i "$DISPLAY" -t "$3" \
        -c:v libx264 -preset ultrafast -tune zerolatency -profile:v baseline -pix_fmt yuv420p \
        -g 30 -bf 0 -b:v "$2k" -maxrate "$2k" -bufsize "$2k" \
        -flush_packets 1 -rw_timeout 5000000 -tcp_nodelay 1 -send_buffer_size 262144 -rtmp_live live \
        -f flv "$1" 2>"$E2E_TMP/cli.err" &
    CLI_PID=$!
    E2E_PIDS+=("$CLI_PID")
}

# time_stops STREAM_ID SLEEP_MS: the host's times from exit2 to main2's return
# for 8 sessions stopped while streaming (after SLEEP_MS and a little more
# each time), into $E2E_TMP/stream.stops, and for 4 stopped while connecting
# to a listener that never answers, into $E2E_TMP/connect.stops.
time_stops() {
    local steps=() i
    for i in 1 2 3 4 5 6 7 8; do steps+=(start sleep $(($2 + i * 137)) stop join 1000); done
    start_host stops "$1" "${steps[@]}"
    finish_host stops
    stop_to_return_ms stops >"$E2E_TMP/stream.stops"
    start_silent_listener
    steps=()
    for i in 1 2 3 4; do steps+=(start sleep $((700 + i * 91)) stop join 1000); done
    MORVEX_TEST_INGEST="rtmp://127.0.0.1:$SILENT_PORT/live" start_host connecting "$1" "${steps[@]}"
    finish_host connecting
    stop_to_return_ms connecting >"$E2E_TMP/connect.stops"
}
