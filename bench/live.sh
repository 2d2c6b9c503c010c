#!/bin/bash
# Benchmark of live viewing, as the demo runs it (Janus and the service
# behind nginx beside the ingest) on a private Xvfb whose screen shows
# screen_clock's time bars:
# - glass-to-glass latency to the customer's viewer page in headless
#   Chromium, over WebRTC and over the HLS fallback: the time painted into
#   the screen read back from the page's video frames as they are shown, both
#   on this machine's monotonic clock; median and p90;
# - the CPU the WebRTC copy (ffmpeg, RTMP to RTP) costs per stream;
# - the customer's phone on a slow mobile link (1.6 Mbit/s each way: tc htb
#   on lo for the traffic of nginx's port, so the page, its scripts, the
#   tickets, Janus' API and the HLS files; WebRTC's own media flows beside
#   it; 150 ms round trip: Chromium's network emulation): time from opening
#   the link to the first frame, over WebRTC and over HLS, and the bytes
#   transferred until then;
# - capacity: N publishers (ffmpeg pushing a prepared H.264 clip at the
#   engine's bitrate, looped) each watched by one WebRTC viewer page (all in
#   one Chromium), N = 1, 5, 10, 20: CPU and memory of nginx (front and
#   ingest), the copies and Janus, per session.
# Not a test: it only prints figures.
#   bench/live.sh [SECONDS]       (default 20 per figure; needs build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-20}
source "$root/tests/support/shell/ingest.sh"
build=$root/build
SERVICE=$build/service/maruvel-service
PKI=$build/test-pki/trusted
MARUVEL_PKI=$PKI
MORVEX_HOST=$build/tests/streamer/morvex_host
MORVEX_LIB=$build/tests/streamer/libmorvex.so
clock=$build/tests/streamer/screen_clock
PLAYWRIGHT=$build/service/web/npm/node_modules/playwright-core
for f in "$SERVICE" "$MORVEX_HOST" "$MORVEX_LIB" "$clock" "$PLAYWRIGHT"; do
    [[ -e "$f" ]] || fail "$f is missing: build first (bash scripts/build.sh)"
done

E2E_SCREEN=1280x720x24 start_display --no-wm
"$clock" paint &
E2E_PIDS+=($!)
start_live_side "$SERVICE" "$PKI" --web "$build/service/web"
SERVICE_PID=$(pgrep -f -- "^$SERVICE .*--data $E2E_TMP/data ")
trust_ca_for_chromium "$PKI/ca.pem" "$E2E_TMP/home"

# account PHONE: an account whose panel signed in from here (so that the
# ingest takes its stream); prints the customer's link of its stream.
account() {
    local phone=$1 password jar=$E2E_TMP/jar.$1 page csrf
    password=$("$SERVICE" --data "$E2E_TMP/data" add-account --phone "$phone" --nickname 测试 |
        sed -n 's/.*密码 \([^ ]*\) .*/\1/p')
    fetch -o /dev/null --data "phone=$phone&password=$password&mac=0A1B2C3D4E5F" \
        "$SERVICE_URL/module/passport/maclogin.php"
    page=$(fetch -c "$jar" -b "$jar" "$SERVICE_URL/live/index.php?ds=s$phone")
    csrf=$(sed -n 's/.*name="csrf" value="\([0-9a-f]*\)".*/\1/p' <<<"$page")
    fetch -c "$jar" -b "$jar" -o /dev/null --data "csrf=$csrf&ds=s$phone&dsvoice=&phone=$phone&password=$password" \
        "$SERVICE_URL/live/signin"
    fetch -c "$jar" -b "$jar" "$SERVICE_URL/live/index.php?ds=s$phone" |
        sed -n 's/.*id="viewer-link" href="\([^"]*\)".*/\1/p' | sed 's/&amp;/\&/g'
}

watch_pages() {
    HOME=$E2E_TMP/home TMPDIR=$E2E_TMP node "$root/bench/live_watch.js" "$PLAYWRIGHT" /usr/bin/chromium "$@"
}

# ticks PID...: their user + system CPU time so far, in clock ticks.
ticks() {
    local pid sum=0
    for pid in "$@"; do
        [[ -r /proc/$pid/stat ]] && sum=$((sum + $(awk '{ print $14 + $15 }' "/proc/$pid/stat")))
    done
    echo "$sum"
}
rss_mib() {
    local pid sum=0
    for pid in "$@"; do
        [[ -r /proc/$pid/status ]] && sum=$((sum + $(awk '/VmRSS/ { print $2 }' "/proc/$pid/status")))
    done
    echo $((sum / 1024))
}
hz=$(getconf CLK_TCK)

echo "live viewing through nginx and Janus on 127.0.0.1, $(nproc) cores, ${secs} s per figure"
link=$(account 13800000000)
start_host engine s13800000000 start sleep $(((secs * 2 + 160) * 1000)) stop join 5000
wait_for_lines "$E2E_TMP/engine.err" '^morvex: connected' 1
sleep 3
copy=$(pgrep -P "$SERVICE_PID" ffmpeg | head -n1)
copy_ticks=$(ticks "$copy")
started=$(date +%s.%N)
for transport in webrtc hls; do
    result=$(watch_pages latency "$transport" "$link" "$secs" | tr '\n' ' ')
    echo "  glass to glass, $transport: $result"
done
copy_ticks=$(($(ticks "$copy") - copy_ticks))
awk -v t="$copy_ticks" -v hz="$hz" -v s0="$started" -v s1="$(date +%s.%N)" \
    'BEGIN { printf "  the WebRTC copy (ffmpeg, no re-encoding) of one stream: %.2f%% of a core\n", 100 * t / hz / (s1 - s0) }'

# The slow link: packets to and from nginx's port through an HTB class of
# 1.6 Mbit/s each way (this kernel has no netem: the round trip's 150 ms
# are Chromium's own network emulation, added to every request).
trap 'tc qdisc del dev lo root 2>/dev/null || true; e2e_cleanup' EXIT
tc qdisc add dev lo root handle 1: htb default 10
tc class add dev lo parent 1: classid 1:10 htb rate 100gbit quantum 200000
for end in sport:20 dport:30; do
    tc class add dev lo parent 1: classid "1:${end#*:}" htb rate 1600kbit ceil 1600kbit
    tc filter add dev lo parent 1: protocol ip prio 1 u32 match ip "${end%:*}" "$SERVICE_PORT" 0xffff \
        flowid "1:${end#*:}"
done
echo "  the customer's phone on a 1.6 Mbit/s link with a 150 ms round trip (5 loads each, empty cache):"
for transport in webrtc hls; do
    echo "    $transport: $(watch_pages phone "$transport" "$link" 5)"
done
tc qdisc del dev lo root
trap e2e_cleanup EXIT
finish_host engine

# Capacity: a clip at the engine's settings, pushed in a loop per publisher.
ffmpeg -v error -f lavfi -i testsrc2=size=1280x800:rate=15 -t 10 -c:v libx264 -preset veryfast -tune zerolatency \
    -profile:v baseline -pix_fmt yuv420p -g 30 -bf 0 -b:v 1536k -maxrate 1536k -bufsize 1536k "$E2E_TMP/clip.flv"
servers=("$(cat "$E2E_TMP/data.nginx/nginx.pid")" "$(cat "$INGEST_DIR/nginx.pid")" "$JANUS_PID")
echo "  capacity: N publishers, each watched by one WebRTC page (Chromium's own CPU not counted)"
for n in 1 5 10 20; do
    links=()
    pushers=()
    for i in $(seq "$n"); do
        phone=$((13900000000 + n * 100 + i))
        links+=("$(account "$phone")")
        ffmpeg -v error -nostdin -re -stream_loop -1 -i "$E2E_TMP/clip.flv" -c copy -f flv \
            "rtmp://127.0.0.1:$INGEST_RTMP/live/s$phone" &
        pushers+=($!)
    done
    sleep 4
    copies=($(pgrep -P "$SERVICE_PID" ffmpeg))
    before=$(ticks "${servers[@]}" "${copies[@]}")
    t0=$(date +%s.%N)
    # On two cores Chromium itself may not keep up with many pages: then
    # its failure is the figure.
    playing=$(watch_pages watch "$secs" "${links[@]}" || true)
    used=$(($(ticks "${servers[@]}" "${copies[@]}") - before))
    memory=$(rss_mib "${servers[@]}" "${copies[@]}")
    kill "${pushers[@]}" 2>/dev/null || true
    wait "${pushers[@]}" 2>/dev/null || true
    awk -v n="$n" -v t="$used" -v hz="$hz" -v s0="$t0" -v s1="$(date +%s.%N)" -v m="$memory" -v p="$playing" 'BEGIN {
        cpu = 100 * t / hz / (s1 - s0)
        printf "    N=%-2d  %s; nginx + copies + Janus: %.1f%% of a core (%.2f%% per session), %d MiB (%.1f MiB per session)\n",
            n, p, cpu, cpu / n, m, m / n
    }'
    sleep 3
done
