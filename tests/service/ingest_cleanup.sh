#!/bin/bash
# The ingest keeps its HLS folder to about one playlist per live stream: a
# 30 s publish never has more than 6 segments on disk, every segment its
# playlist lists is there (the one being written included), a publish
# again right after goes on without losing segments, and 12 s after the end
# no file of the stream is left. Started as root, Janus runs as a user of
# its own, and given loopback it offers viewers 127.0.0.1 only, whatever
# other address the machine has.
source "$(dirname "$0")/../support/shell/ingest.sh"

# Segment numbers of stream $1 on disk, and those its playlist lists.
on_disk() { find "$hls" -maxdepth 1 -name "$1-*.ts" -printf '%f\n' | sed 's/^.*-\([0-9]*\)\.ts$/\1/' | sort -n; }
listed() { sed -n "s/^$1-\([0-9]*\)\.ts\$/\1/p" "$hls/$1.m3u8"; }

# publish ID SECONDS: test video like the engine's (15 fps, a keyframe
# every 2 s); the largest number of segments on disk meanwhile goes to MOST.
publish() {
    local pid n
    ffmpeg -nostdin -v error -re -f lavfi -i testsrc=size=320x240:rate=15 -t "$2" -c:v libx264 -preset ultrafast \
        -g 30 -f flv "$MORVEX_TEST_INGEST/$1" >"$E2E_TMP/ffmpeg.log" 2>&1 &
    pid=$!
    E2E_PIDS+=("$pid")
    MOST=0
    while kill -0 "$pid" 2>/dev/null; do
        n=$(on_disk "$1" | wc -l)
        (( n <= MOST )) || MOST=$n
        sleep 0.2
    done
    wait "$pid" || fail "ffmpeg: $(cat "$E2E_TMP/ffmpeg.log")"
}

# All the segments the playlist of $1 lists are on disk; prints the last.
expect_listed_on_disk() {
    local n last=
    [[ -f "$hls/$1.m3u8" ]] || fail "no playlist of $1: $(ls "$hls")"
    for n in $(listed "$1"); do
        [[ -s "$hls/$1-$n.ts" ]] || fail "$1.m3u8 lists $1-$n.ts, which is gone: $(ls "$hls")"
        last=$n
    done
    [[ -n "$last" ]] || fail "$1.m3u8 lists no segment"
    echo "$last"
}

start_ingest
hls=$INGEST_DIR/hls

publish s42 30
(( MOST <= 6 )) || fail "$MOST segments on disk at once"
sleep 0.5
last=$(expect_listed_on_disk s42)
(( last >= 12 )) || fail "only $((last + 1)) segments in 30 s"

# Again before the files of the first publish are gone: its segments take
# numbers the first one has not used.
publish s42 6
(( MOST <= 6 )) || fail "$MOST segments on disk at once"
sleep 0.5
again=$(expect_listed_on_disk s42)
(( again > last )) || fail "the second publish ended at segment $again, the first at $last"

for _ in $(seq 120); do
    [[ -n "$(find "$hls" -maxdepth 1 -name 's42*')" ]] || break
    sleep 0.1
done
[[ -z "$(find "$hls" -maxdepth 1 -name 's42*')" ]] || fail "12 s after the end: $(ls "$hls")"

if [[ $EUID -eq 0 ]]; then
    # Its user must reach the folder of Janus' files.
    chmod o+x "$E2E_TMP"
    start_janus
    owner=$(ps -o user:32=,comm= -p "$JANUS_PID" | awk '{ print $1, $2 }' || true)
    [[ "$owner" == "maruvel-janus janus" ]] || fail "process $JANUS_PID is '$owner', want janus of maruvel-janus"
    [[ "$(stat -c %U:%a "$E2E_TMP/janus" "$E2E_TMP/janus/janus.jcfg" "$JANUS_SECRET" | tr '\n' ' ')" == \
        "maruvel-janus:700 maruvel-janus:600 root:600 " ]] ||
        fail "owners and modes: $(ls -la "$E2E_TMP" "$E2E_TMP/janus")"

    # Given loopback, Janus offers a viewer 127.0.0.1 only, also where the
    # machine has another address: in a network namespace of its own with a
    # link-local address on a veth pair (gone with the namespace).
    sdp=$(SRC=$SERVICE_SRC TMP=$E2E_TMP OFFER=$(dirname "$0")/janus_offer.py unshare --net bash -c '
        ip link set lo up && ip link add ice0 type veth peer name ice1 &&
            ip addr add 169.254.77.1/16 dev ice0 && ip link set ice0 up && ip link set ice1 up || exit 1
        bash "$SRC/janus/run.sh" "$TMP/ice" 8088 7088 "$TMP/ice.secret" >"$TMP/ice.out" 2>&1 &
        trap "kill $! 2>/dev/null; wait" EXIT
        for _ in $(seq 100); do
            (exec 3<>/dev/tcp/127.0.0.1/8088) 2>/dev/null && (exec 3<>/dev/tcp/127.0.0.1/7088) 2>/dev/null && break
            sleep 0.1
        done
        python3 "$OFFER" 8088 7088 "$TMP/ice.secret"') || fail "no offer from Janus in its namespace: $sdp"
    candidates=$(grep '^a=candidate:' <<<"$sdp" | awk '{ print $5 }' | sort -u | tr '\n' ' ')
    [[ "$candidates" == "127.0.0.1 " ]] || fail "Janus offers candidates on $candidates: $sdp"
    [[ "$sdp" != *169.254.* && "$(grep -c '^[oc]=.*IN IP4 127\.0\.0\.1' <<<"$sdp")" == 2 ]] ||
        fail "the offer names another address: $sdp"
    grep -q '^Using 127\.0\.0\.1 as local IP' "$E2E_TMP/ice/janus.log" || fail "Janus' local IP: $(cat "$E2E_TMP/ice/janus.log")"
    echo "ok   Janus offers 127.0.0.1 only, beside 169.254.77.1"
fi
echo "PASS"
