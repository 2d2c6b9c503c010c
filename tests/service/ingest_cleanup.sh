#!/bin/bash
# The ingest keeps its HLS folder to about one playlist per live stream: a
# 30 s publish never has more than 6 segments on disk, every segment its
# playlist lists is there (the one being written included), a publish
# again right after goes on without losing segments, and 12 s after the end
# no file of the stream is left. Started as root, Janus runs as a user of
# its own, and offers ICE on the interfaces it is given only (given
# loopback, the machine's IPv4 addresses, and 127.0.0.1 as its address).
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

# expect_offer INTERFACES "CANDIDATES " ADDRESS: Janus in the namespace,
# given INTERFACES, offers candidates on exactly CANDIDATES (sorted) and
# names ADDRESS in the SDP and as its local IP.
expect_offer() {
    local sdp candidates
    sdp=$(SRC=$SERVICE_SRC TMP=$E2E_TMP/ice-$1 OFFER=$(dirname "$0")/janus_offer.py unshare --net bash -c '
        { ip link set lo up && ip link add ice0 type veth peer name ice1 &&
            ip addr add 169.254.77.1/16 dev ice0 && ip addr add fd00:77::1/64 dev ice0 nodad &&
            ip addr add 169.254.88.1/16 dev ice1 && ip link set ice0 up && ip link set ice1 up; } >&2 || exit 1
        bash "$SRC/janus/run.sh" "$TMP" 8088 7088 "$TMP.secret" "$0" >"$TMP.out" 2>&1 &
        trap "kill $! 2>/dev/null; wait" EXIT
        for _ in $(seq 100); do
            (exec 3<>/dev/tcp/127.0.0.1/8088) 2>/dev/null && (exec 3<>/dev/tcp/127.0.0.1/7088) 2>/dev/null && break
            sleep 0.1
        done
        python3 "$OFFER" 8088 7088 "$TMP.secret"' "$1") || fail "no offer from Janus given $1: $sdp"
    candidates=$(grep '^a=candidate:' <<<"$sdp" | awk '{ print $5 }' | sort -u | tr '\n' ' ')
    [[ "$candidates" == "$2" ]] || fail "given $1, Janus offers candidates on $candidates, want $2: $sdp"
    [[ "$(grep -c "^[oc]=.*IN IP4 ${3//./\\.}" <<<"$sdp")" == 2 ]] || fail "given $1, the offer names: $sdp"
    grep -q "^Using ${3//./\\.} as local IP" "$E2E_TMP/ice-$1/janus.log" ||
        fail "given $1, Janus' local IP: $(grep 'local IP' "$E2E_TMP/ice-$1/janus.log")"
    echo "ok   given $1, Janus offers ${2% } and names $3"
}

if [[ $EUID -eq 0 ]]; then
    # Its user must reach the folder of Janus' files.
    chmod o+x "$E2E_TMP"
    start_janus
    owner=$(ps -o user:32=,comm= -p "$JANUS_PID" | awk '{ print $1, $2 }' || true)
    [[ "$owner" == "maruvel-janus janus" ]] || fail "process $JANUS_PID is '$owner', want janus of maruvel-janus"
    [[ "$(stat -c %U:%a "$E2E_TMP/janus" "$E2E_TMP/janus/janus.jcfg" "$JANUS_SECRET" | tr '\n' ' ')" == \
        "maruvel-janus:700 maruvel-janus:600 root:600 " ]] ||
        fail "owners and modes: $(ls -la "$E2E_TMP" "$E2E_TMP/janus")"

    # ICE in a network namespace of its own (gone with it) where the
    # machine has two more interfaces, a veth pair: ice0 with 169.254.77.1
    # and fd00:77::1, ice1 with 169.254.88.1. Given ice0, Janus offers
    # ice0's IPv4 address only; given lo (the default), it names 127.0.0.1
    # in the SDP and offers no IPv6 candidate (Janus never gathers on
    # loopback: IPv4 is what is left).
    expect_offer ice0 "169.254.77.1 " 169.254.77.1
    expect_offer lo "169.254.77.1 169.254.88.1 " 127.0.0.1
fi
echo "PASS"
