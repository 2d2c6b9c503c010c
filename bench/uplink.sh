#!/bin/bash
# Benchmark of the streaming engine on a narrow uplink, two builds side by
# side in one run: in a private network namespace whose loopback carries the
# engine's direction to a private ingest through a shaped link
# (tests/support/shell/uplink.sh), a busy screen (screen_clock paint) is
# streamed at each link rate and screen size by each build's engine, and a
# player reading the ingest gives:
# - steady state (from second UPLINK_SETTLE to the stop): glass-to-glass
#   latency median and max, frames per second arriving, the encoder's kbit/s
#   (stream bytes per second of stream time), the received kbit/s (per second
#   of wall time) and the link used (received / link rate);
# - after the stop: the oldest frame a viewer still got after exit2 and how
#   long after exit2 frames kept arriving;
# - a drop from 1 to 0.5 Mbit/s and back on 1280x800: peak latency in the
#   first 5 s of the drop, over the whole drop, and how long until latency
#   stays under 0.5 s.
# Prints the figures and the goals beside them. Not a test.
#   bench/uplink.sh BEFORE_BUILD_DIR AFTER_BUILD_DIR [SECONDS]   (default 60 s a session)
# Each build's test engine (BUILD/tests/streamer/libmorvex.so) is used; the
# host and screen_clock come from AFTER_BUILD_DIR, so a build of an older
# commit needs only its engine. The same directory twice shows the run's own
# noise. Environment (defaults in brackets):
#   UPLINK_RATES    link rates in kbit/s ["unlimited 4000 2000 1000 500"]
#   UPLINK_SCREENS  screen sizes ["1280x800 1920x1080"]
#   UPLINK_SETTLE   seconds left out at the start of a session [8]
#   UPLINK_TAIL     seconds the player reads on after exit2 [8]
#   UPLINK_DROP     seconds at 1 Mbit/s, at 0.5 Mbit/s, at 1 Mbit/s again,
#                   "" for no drop run ["20 20 20"]
#   UPLINK_QUEUE_MS the link's queue [200]
# Needs root (a network namespace). Latency depends on the machine's load:
# run it alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tests/support/shell/uplink.sh"
[[ $# -ge 2 ]] || fail "usage: $0 BEFORE_BUILD_DIR AFTER_BUILD_DIR [SECONDS]"
before=$(realpath "$1")
after=$(realpath "$2")
secs=${3:-60}
rates=(${UPLINK_RATES:-unlimited 4000 2000 1000 500})
screens=(${UPLINK_SCREENS:-1280x800 1920x1080})
settle=${UPLINK_SETTLE:-8}
tail_s=${UPLINK_TAIL:-8}
drop=(${UPLINK_DROP-20 20 20})
MORVEX_HOST=$after/tests/streamer/morvex_host
SCREEN_CLOCK=$after/tests/streamer/screen_clock
for f in "$MORVEX_HOST" "$SCREEN_CLOCK" "$before/tests/streamer/libmorvex.so" "$after/tests/streamer/libmorvex.so"; do
    [[ -e "$f" ]] || fail "$f is missing: build first (cmake --build BUILD --target morvex_host morvex_e2e screen_clock)"
done
((secs > settle + 5)) || fail "SECONDS must be more than UPLINK_SETTLE + 5"
((${#drop[@]} == 0 || ${#drop[@]} == 3)) || fail "UPLINK_DROP needs three durations"
builds=(before after)
declare -A lib=([before]=$before/tests/streamer/libmorvex.so [after]=$after/tests/streamer/libmorvex.so)

per_run=$((secs + tail_s + 6))
total=$((${#screens[@]} * ${#rates[@]} * 2 * per_run))
((${#drop[@]} == 0)) || total=$((total + 2 * (drop[0] + drop[1] + drop[2] + tail_s + 6)))
echo "about $(((total + 59) / 60)) min: ${#screens[@]} screens x ${#rates[@]} links x 2 builds x ${secs} s$(
    ((${#drop[@]} == 0)) || echo ", and a drop run per build"); load now: $(cut -d' ' -f1-3 /proc/loadavg)"

start_ingest
runs=0

# The previous session's backlog must not share the link with the next one:
# waits (at most 60 s) until no publisher is connected.
wait_link_idle() {
    local i
    for i in $(seq 600); do
        [[ -z "$(ss -tnH state established "( dport = :$INGEST_RTMP )")" ]] && return 0
        sleep 0.1
    done
    fail "a publisher is still connected 60 s after its stop"
}

# session BUILD SECONDS: starts the build's engine on a stream of its own
# for SECONDS and a player reading it until UPLINK_TAIL after the stop; sets
# RUN (the name of its files) and returns once connected.
session() {
    runs=$((runs + 1))
    RUN=run$runs
    MORVEX_LIB=${lib[$1]} start_host "$RUN" "s$runs" start sleep $(($2 * 1000)) stop join 5000
    wait_for_lines "$E2E_TMP/$RUN.err" '^morvex: connected' 1
    start_reader "$RUN" "rtmp://127.0.0.1:$INGEST_RTMP/live/s$runs" $(($2 + tail_s))
}

# finish_session: waits for the host and the player.
finish_session() {
    finish_host "$RUN"
    wait "$READER_PID" || true
    forget_readers
    wait_link_idle
}

# recovery FILE FROM TO: ms from FROM until the latency is back under
# 500 ms for good (up to TO): the first frame after the last late one; 0
# when none was late, "never" when the last frame before TO is still late.
recovery() {
    awk -v from="$2" -v to="$3" '
        $1 == "latency" && $3 == "at" && $4 >= from && $4 < to {
            n++
            if ($2 >= 500) { late = 1; back = "" } else if (back == "") back = $4
        }
        END {
            if (!n || back == "") print "never"
            else if (!late) print 0
            else print back - from
        }' "$1"
}

# The figures of each steady run go to $E2E_TMP/steady as
# "SCREEN LINK BUILD <window_figures> used PCT after <after_stop>".
: >"$E2E_TMP/steady"
for screen in "${screens[@]}"; do
    E2E_SCREEN=${screen}x24 start_display --no-wm
    xvfb=${E2E_PIDS[-1]}
    "$SCREEN_CLOCK" paint &
    painter=$!
    E2E_PIDS+=("$painter")
    for rate in "${rates[@]}"; do
        shape_uplink "$INGEST_RTMP" "$rate"
        for build in "${builds[@]}"; do
            echo "$screen, link $rate, $build ..."
            session "$build" "$secs"
            finish_session
            start=$(host_time "$RUN" start)
            stop=$(host_time "$RUN" stop)
            f=$(window_figures "$E2E_TMP/$RUN.clock" $((start + settle * 1000)) "$stop")
            used=-
            [[ "$rate" == unlimited ]] || used=$(awk -v r="$(figure received "$f")" -v l="$rate" 'BEGIN { printf "%d", 100 * r / l }')
            echo "$screen $rate $build $f used $used after $(after_stop "$E2E_TMP/$RUN.clock" "$stop")" >>"$E2E_TMP/steady"
        done
    done
    kill "$painter" "$xvfb" 2>/dev/null || true
    wait "$painter" "$xvfb" 2>/dev/null || true
done

# The drop run: "BUILD <before> <first5> <peak> <recovery> <after figures>".
: >"$E2E_TMP/drops"
if ((${#drop[@]} == 3)); then
    E2E_SCREEN=1280x800x24 start_display --no-wm
    "$SCREEN_CLOCK" paint &
    E2E_PIDS+=($!)
    for build in "${builds[@]}"; do
        echo "drop 1 -> 0.5 -> 1 Mbit/s (${drop[0]} s, ${drop[1]} s, ${drop[2]} s), $build ..."
        shape_uplink "$INGEST_RTMP" 1000
        session "$build" $((drop[0] + drop[1] + drop[2]))
        sleep "${drop[0]}"
        shape_uplink "$INGEST_RTMP" 500
        down=$(clock_now)
        sleep "${drop[1]}"
        shape_uplink "$INGEST_RTMP" 1000
        up=$(clock_now)
        finish_session
        start=$(host_time "$RUN" start)
        stop=$(host_time "$RUN" stop)
        f="$RUN.clock"
        pre=$(window_figures "$E2E_TMP/$f" $((start + settle * 1000)) "$down")
        first5=$(window_figures "$E2E_TMP/$f" "$down" $((down + 5000)))
        whole=$(window_figures "$E2E_TMP/$f" "$down" "$up")
        back=$(window_figures "$E2E_TMP/$f" "$up" "$stop")
        echo "$build $(figure max "$pre") $(figure max "$first5") $(figure max "$whole") $(recovery "$E2E_TMP/$f" "$down" "$up") $(figure arriving "$whole") $(figure max "$back") $(recovery "$E2E_TMP/$f" "$up" "$stop")" >>"$E2E_TMP/drops"
    done
fi

echo
echo "Engine on a narrow uplink: $secs s sessions, steady state from second $settle to the stop; link queue ${UPLINK_QUEUE_MS:-200} ms"
echo "before: $before"
echo "after:  $after"
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg) (2 cores)"
echo
printf '%-10s %-9s %-7s %8s %8s %6s %9s %9s %5s | %-22s\n' screen "link" build "med ms" "max ms" fps "enc kb/s" "recv kb/s" used "after exit2: oldest, for"
while read -r screen rate build f; do
    used=$(figure used "$f")
    [[ "$used" == - ]] || used="$used%"
    stale="none"
    # the frame count after "after" (the window's own comes first)
    n=$(awk '{ for (i = 1; i < NF; i++) if ($i == "after") { print $(i + 2); exit } }' <<<"$f")
    [[ "$n" == 0 ]] || stale="$(figure oldest "$f") ms, $(figure last "$f") ms ($n frames)"
    printf '%-10s %-9s %-7s %8s %8s %6s %9s %9s %5s | %-22s\n' "$screen" "$rate" "$build" \
        "$(figure median "$f")" "$(figure max "$f")" "$(figure arriving "$f")" "$(figure encoder "$f")" \
        "$(figure received "$f")" "$used" "$stale"
done <"$E2E_TMP/steady"

if [[ -s "$E2E_TMP/drops" ]]; then
    echo
    echo "Drop on 1280x800: ${drop[0]} s at 1 Mbit/s, ${drop[1]} s at 0.5 Mbit/s, ${drop[2]} s at 1 Mbit/s (latency in ms)"
    printf '%-7s %10s %14s %12s %16s %10s %14s %16s\n' build "max before" "max first 5 s" "max in drop" "under 0.5 s after" "fps in drop" "max after up" "under 0.5 s after up"
    while read -r build pre first5 whole rec fps back rec2; do
        [[ "$rec" == never ]] || rec="$rec ms"
        [[ "$rec2" == never ]] || rec2="$rec2 ms"
        printf '%-7s %10s %14s %12s %16s %10s %14s %16s\n' "$build" "$pre" "$first5" "$whole" "$rec" "$fps" "$back" "$rec2"
    done <"$E2E_TMP/drops"
fi

# The goals, at 1 Mbit/s.
echo
echo "Goals at 1 Mbit/s (steady state on each screen; drop on 1280x800)"
goal() {  # goal TEXT VALUE OK(awk condition on v)
    local mark
    if [[ "$2" == - || "$2" == never || -z "$2" ]]; then mark=missed
    else mark=$(awk -v v="$2" "BEGIN { print ($3) ? \"met\" : \"missed\" }"); fi
    printf '  %-44s %10s  %s\n' "$1" "$2" "$mark"
}
for build in "${builds[@]}"; do
    echo " $build"
    while read -r screen rate b rest; do
        [[ "$rate" == 1000 && "$b" == "$build" ]] || continue
        goal "$screen median <= 100 ms" "$(figure median "$rest")" 'v <= 100'
        goal "$screen max < 500 ms" "$(figure max "$rest")" 'v < 500'
        goal "$screen >= 14 fps" "$(figure arriving "$rest")" 'v >= 14'
        goal "$screen link used >= 80 %" "$(figure used "$rest")" 'v >= 80'
        old=$(figure oldest "$rest")
        [[ "$old" != - ]] || old=0  # nothing delivered after the stop
        goal "$screen oldest frame after exit2 <= 300 ms" "$old" 'v <= 300'
    done <"$E2E_TMP/steady"
    while read -r b pre first5 whole rec fps back rec2; do
        [[ "$b" == "$build" ]] || continue
        goal "max in the first 5 s of a drop <= 2000 ms" "$first5" 'v <= 2000'
    done <"$E2E_TMP/drops"
done
