# The ingest layer of the test scripts' shell library, on top of service.sh:
# a private ingest on free ports, the engine's test host in the background,
# its events, and probing the published stream.
source "$(dirname "${BASH_SOURCE[0]}")/service.sh"


# Waits until a port is listening (without connecting: socat serves one
# connection only).
wait_listening() {
    local i
    for i in $(seq 100); do
        port_free "$1" || return 0
        sleep 0.05
    done
    fail "nothing listens on $1"
}

# Starts a listener on a free port that accepts every connection and reads
# but never answers (an ingest stuck before its RTMP handshake); its port
# goes to SILENT_PORT.
start_silent_listener() {
    SILENT_PORT=$(random_free_port)
    socat -u "TCP-LISTEN:$SILENT_PORT,bind=127.0.0.1,reuseaddr,fork" OPEN:/dev/null &
    E2E_PIDS+=($!)
    wait_listening "$SILENT_PORT"
}

# Starts nginx with the RTMP module on INGEST_RTMP / INGEST_HTTP (chosen free
# unless already set), waits until both accept, and points the test build of
# the engine at it. Another process may grab a port first: then new ones,
# unless INGEST_KEEP_PORTS is set. With SERVICE_PUBLISH_CHECK set (the
# account service started first), each publish is put to the service.
start_ingest() {
    local try i
    INGEST_DIR="$E2E_TMP/ingest"
    # Started by root, the ingest runs as a user of its own, which must
    # reach its folder in here.
    chmod 711 "$E2E_TMP"
    for try in 1 2 3 4 5; do
        INGEST_RTMP=${INGEST_RTMP:-$(random_free_port)}
        INGEST_HTTP=${INGEST_HTTP:-$(random_free_port)}
        bash "$SERVICE_SRC/ingest/run.sh" "$INGEST_DIR" "$INGEST_RTMP" "$INGEST_HTTP" "${SERVICE_PUBLISH_CHECK:-}" \
            >"$E2E_TMP/ingest.log" 2>&1 &
        INGEST_PID=$!
        E2E_PIDS+=("$INGEST_PID")
        for i in $(seq 100); do
            kill -0 "$INGEST_PID" 2>/dev/null || break
            if (exec 3<>"/dev/tcp/127.0.0.1/$INGEST_RTMP") 2>/dev/null &&
               (exec 3<>"/dev/tcp/127.0.0.1/$INGEST_HTTP") 2>/dev/null; then
                export MORVEX_TEST_INGEST="rtmp://127.0.0.1:$INGEST_RTMP/live"
                return 0
            fi
            sleep 0.05
        done
        kill "$INGEST_PID" 2>/dev/null || true
        wait "$INGEST_PID" 2>/dev/null || true
        [[ -n "${INGEST_KEEP_PORTS:-}" ]] || unset INGEST_RTMP INGEST_HTTP
    done
    fail "ingest did not start: $(cat "$E2E_TMP/ingest.log" "$INGEST_DIR/error.log" 2>/dev/null)"
}

# Starts Janus (service/janus/run.sh) on free loopback ports, its files and
# admin secret under $E2E_TMP, before the service that uses it: sets
# JANUS_API_PORT, JANUS_ADMIN_PORT, JANUS_SECRET and JANUS_PID.
start_janus() {
    # Janus runs as a user of its own, which must reach its folder in here.
    chmod 711 "$E2E_TMP"
    JANUS_API_PORT=$(random_free_port)
    JANUS_ADMIN_PORT=$(random_free_port)
    JANUS_SECRET=$E2E_TMP/janus.secret
    run_janus
}

# Janus once more on the same ports and secret (after it ended).
run_janus() {
    local i
    bash "$SERVICE_SRC/janus/run.sh" "$E2E_TMP/janus" "$JANUS_API_PORT" "$JANUS_ADMIN_PORT" "$JANUS_SECRET" \
        >>"$E2E_TMP/janus.out" 2>&1 &
    JANUS_PID=$!
    E2E_PIDS+=("$JANUS_PID")
    for i in $(seq 100); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$JANUS_API_PORT") 2>/dev/null &&
            (exec 3<>"/dev/tcp/127.0.0.1/$JANUS_ADMIN_PORT") 2>/dev/null; then
            return 0
        fi
        kill -0 "$JANUS_PID" 2>/dev/null || break
        sleep 0.1
    done
    fail "Janus did not start: $(tail -n 20 "$E2E_TMP/janus.out")"
}

# start_live_side SERVICE PKI_DIR [OPTION...]: the live side as the demo
# runs it, on free ports: Janus, the service behind nginx with its data in
# $E2E_TMP/data (the options go to it), and the ingest, which asks the
# service about every stream.
start_live_side() {
    local service=$1 pki=$2
    shift 2
    INGEST_RTMP=$(random_free_port)
    INGEST_HTTP=$(random_free_port)
    INGEST_KEEP_PORTS=1
    start_janus
    start_account_service "$service" "$pki" "$E2E_TMP/data" "$@"
    start_ingest
}

stop_ingest() {
    kill "$INGEST_PID" 2>/dev/null || true
    wait "$INGEST_PID" 2>/dev/null || true
}

# Runs the test host with the given steps in the background; its standard
# output (host lines) and error (engine lines) go to $E2E_TMP/$name.out/.err.
# MORVEX_RUN, when set, is the command the host runs under (Wine).
MORVEX_RUN=()
start_host() {
    local name=$1 id=$2
    shift 2
    "${MORVEX_RUN[@]}" "$MORVEX_HOST" "$MORVEX_LIB" "$id" "$@" >"$E2E_TMP/$name.out" 2>"$E2E_TMP/$name.err" &
    HOST_PID=$!
    E2E_PIDS+=("$HOST_PID")
}

# Waits for the host to end and checks its exit status.
finish_host() {
    local name=$1 rc=0
    wait "$HOST_PID" || rc=$?
    [[ $rc -eq 0 ]] || fail "host exited $rc: $(cat "$E2E_TMP/$name.out" "$E2E_TMP/$name.err")"
}

# expect_refused NAME PATTERN: the host's main2 returned -1 and said PATTERN.
expect_refused() {
    grep -q '^host: [0-9]* returned -1$' "$E2E_TMP/$1.out" || fail "$1: $(cat "$E2E_TMP/$1.out" "$E2E_TMP/$1.err")"
    grep -q -- "$2" "$E2E_TMP/$1.err" || fail "$1: $(cat "$E2E_TMP/$1.err")"
}

# expect_unreachable_ingests [REASON]: a session against a free port where
# nothing listens, then one against a host that does not resolve: each ends
# at once with main2 returning -1 and one line naming the address (for the
# port, followed by REASON, a pattern). No retry loop.
expect_unreachable_ingests() {
    local port
    port=$(random_free_port)
    MORVEX_TEST_INGEST="rtmp://127.0.0.1:$port/live" start_host refused s1 start join 10000
    finish_host refused
    expect_refused refused "^morvex: cannot connect to rtmp://127.0.0.1:$port/live: ${1:-}"
    MORVEX_TEST_INGEST="rtmp://no-such-host.invalid:1935/live" start_host unresolved s1 start join 10000
    finish_host unresolved
    expect_refused unresolved "^morvex: cannot connect to rtmp://no-such-host.invalid:1935/live: "
}

# The host's times in ms from an exit2 to main2's return, one line per join.
stop_to_return_ms() {
    sed -n 's/^host: [0-9]* returned -\{0,1\}[0-9]*, \([0-9]*\) ms after stop$/\1/p' "$E2E_TMP/$1.out"
}

# Prints "codec width height fps keyint" of the live stream at URL: the frame
# rate and the seconds between keyframes measured from the time stamps of
# about five seconds of packets. A player that comes before the publisher
# would wait forever, hence the timeouts.
probe_stream() {
    local url=$1 info packets
    info=$(timeout 20 ffprobe -v error -select_streams v:0 \
        -show_entries stream=codec_name,width,height -of csv=p=0 "$url") || fail "ffprobe: no stream at $url"
    packets=$(timeout 20 ffprobe -v error -select_streams v:0 -read_intervals '%+5' \
        -show_entries packet=pts_time,flags -of csv=p=0 "$url") || fail "ffprobe: no packets at $url"
    echo "${info//,/ } $(awk -F, '
        NR == 1 { first = $1 }
        { last = $1; n++ }
        $2 ~ /K/ { if (key != "") gap = $1 - key; key = $1 }
        END {
            printf "%.1f ", (n > 1 && last > first) ? (n - 1) / (last - first) : 0
            printf "%.1f\n", gap
        }' <<<"$packets")"
}

# expect_stream URL "WIDTH HEIGHT": the live stream at URL is H.264 of that
# size at 15 fps with a keyframe every 2 s.
expect_stream() {
    local codec width height fps keyint
    read -r codec width height fps keyint <<<"$(probe_stream "$1")"
    [[ "$codec $width $height" == "h264 $2" ]] || fail "stream at $1 is '$codec $width $height', want h264 $2"
    awk -v f="$fps" 'BEGIN { exit !(f >= 13.5 && f <= 16.5) }' || fail "frame rate $fps, want 15"
    awk -v k="$keyint" 'BEGIN { exit !(k >= 1.8 && k <= 2.2) }' || fail "keyframes every $keyint s, want 2"
}

# expect_red_blue URL Y LEFT_X RIGHT_X: a frame decoded from the live stream
# is red at LEFT_X,Y and blue at RIGHT_X,Y.
expect_red_blue() {
    local frame="$E2E_TMP/frame.png" r g b
    timeout 20 ffmpeg -v error -i "$1" -frames:v 1 -y "$frame" || fail "no frame decoded from $1"
    rgb() { convert "$frame" -format "%[fx:int(255*p{$1,$2}.r)] %[fx:int(255*p{$1,$2}.g)] %[fx:int(255*p{$1,$2}.b)]" info:; }
    read -r r g b <<<"$(rgb "$3" "$2")"
    [[ $r -gt 200 && $g -lt 60 && $b -lt 60 ]] || fail "left at $3,$2 is $r,$g,$b, want red"
    read -r r g b <<<"$(rgb "$4" "$2")"
    [[ $r -lt 60 && $g -lt 60 && $b -gt 200 ]] || fail "right at $4,$2 is $r,$g,$b, want blue"
}
