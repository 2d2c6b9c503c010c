#!/bin/bash
# A narrow uplink does not turn into seconds of delay: with the engine's
# direction to the ingest shaped to 0.5 Mbit/s (in a private network
# namespace, its loopback made a 1500-byte link) and a busy 1280x800 screen,
# a viewer reading the ingest's stream gets, from second 8 of a 30 s session
# to its stop, at least 12 frames a second with a p90 glass-to-glass latency
# under 1 s. Then exit2, and a new session started 1 s after it connects and
# streams: the stopped one has not left the ingest busy with its backlog.
#   uplink.sh HOST LIBRARY SCREEN_CLOCK
# Ends with 77 (skipped) where no network namespace can be made.
source "$(dirname "$0")/../support/shell/uplink.sh"
MORVEX_HOST=$1
MORVEX_LIB=$2
SCREEN_CLOCK=$3

link_kbit=500
session_ms=30000
settle_ms=8000
want_p90_ms=1000
want_fps=12

start_display --no-wm
"$SCREEN_CLOCK" paint &
E2E_PIDS+=($!)
start_ingest
shape_uplink "$INGEST_RTMP" "$link_kbit"
url="rtmp://127.0.0.1:$INGEST_RTMP/live/suplink"

start_host up suplink start sleep "$session_ms" stop join 3000 sleep 1000 start waitfile "$E2E_TMP/seen" stop join 3000
wait_for_lines "$E2E_TMP/up.err" '^morvex: connected' 1
# The reader lasts until just after the stop: it is gone before the second
# session publishes under the same name.
start_reader first "$url" $((session_ms / 1000))
wait "$READER_PID" || true
forget_readers

problems=()
start1=$(host_time up start 1)
stop1=$(host_time up stop 1)
steady=$(window_figures "$E2E_TMP/first.clock" $((start1 + settle_ms)) "$stop1")
echo "at $link_kbit kbit/s, second $((settle_ms / 1000)) to the stop: $steady"
p90=$(figure p90 "$steady")
fps=$(figure arriving "$steady")
awk -v f="$fps" -v w="$want_fps" 'BEGIN { exit !(f >= w) }' || problems+=("$fps frames/s arrived, want >= $want_fps")
if [[ "$p90" == - ]]; then
    problems+=("no frame decoded from second $((settle_ms / 1000)) to the stop ($(tail -n1 "$E2E_TMP/first.clock"))")
else
    ((p90 < want_p90_ms)) || problems+=("p90 latency $p90 ms, want < $want_p90_ms ms")
    # The latency must stand for the stream: most frames that came must
    # show their time (keyframes every 2 s leave at most the first ones out).
    awk -v d="$(figure fps "$steady")" -v a="$fps" 'BEGIN { exit !(d >= a / 2) }' ||
        problems+=("only $(figure fps "$steady") of $fps frames/s decoded with a readable time")
fi

# The second session: it connects, or gives up at once (main2 returns).
for i in $(seq 150); do
    [[ $(grep -c '^morvex: connected' "$E2E_TMP/up.err") -ge 2 ]] && break
    [[ $(grep -c ' returned ' "$E2E_TMP/up.out") -ge 2 ]] && break
    sleep 0.1
done
start2=$(host_time up start 2)
echo "second session started $((start2 - stop1)) ms after the stop"
if [[ $(grep -c '^morvex: connected' "$E2E_TMP/up.err") -ge 2 ]]; then
    start_reader second "$url" 6
    wait "$READER_PID" || true
    # The player joined after the second publish was taken, so every frame
    # it gets is the second session's; at least one must show a time painted
    # after the second start (a backlog of the first would show older ones).
    # The others count whether or not their time bars survived the narrow
    # link's coarse picture.
    arrived=$(grep -c '^packet ' "$E2E_TMP/second.clock" || true)
    fresh=$(awk -v s="$start2" '$1 == "latency" && $3 == "at" && $4 - $2 >= s' "$E2E_TMP/second.clock" | wc -l)
    echo "second session: $arrived frames in 6 s, $fresh of them with a readable time painted after its start"
    ((arrived >= 15 && fresh >= 1)) ||
        problems+=("second session connected, but $arrived frames arrived in 6 s, $fresh with its own time")
else
    problems+=("second session $((start2 - stop1)) ms after the stop did not connect: $(
        awk 'seen; /^morvex: stopped$/ { seen = 1 }' "$E2E_TMP/up.err" | tr '\n' ' ')(ingest: $(
        grep -o 'live: [^,]*' "$INGEST_DIR/error.log" | tail -n1))")
fi
touch "$E2E_TMP/seen"
finish_host up

if ((${#problems[@]})); then
    printf 'FAIL: %s\n' "${problems[@]}" >&2
    exit 1
fi
