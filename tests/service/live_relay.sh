#!/bin/bash
# The life of a live stream's relay against real parts (Janus, the service
# behind nginx, the ingest, ffmpeg publishers): a second publish while it is
# live, twenty publishes of one id at once, the ingest killed with -9 and
# started again, Janus started again mid-stream, the service killed with -9
# and started again while the stream goes on. Each ends with exactly one
# Janus mountpoint and one copy per live stream and none for ended ones, no
# zombie processes, tickets working for the live stream, and the ingest's
# HLS folder holding about one playlist's worth of files. Started by root,
# no server of the stack runs as root, and the mountpoint's RTP input is
# bound on loopback only.
#   live_relay.sh SERVICE PKI_DIR WEB_DIR
source "$(dirname "$0")/../support/shell/ingest.sh"
SERVICE=$(realpath "$1")
PKI=$(realpath "$2")
MARUVEL_PKI=$PKI  # what fetch trusts
WEB=$(realpath "$3")
PHONE=13800000001
ID=s$PHONE

PASSWORD=$("$SERVICE" --data "$E2E_TMP/data" add-account --phone "$PHONE" --nickname 转发测试 |
    sed -n 's/.*密码 \([^ ]*\) .*/\1/p')
start_live_side "$SERVICE" "$PKI" --web "$WEB"
fetch -o /dev/null --data "phone=$PHONE&password=$PASSWORD&mac=0A1B2C3D4E5F" "$SERVICE_URL/module/passport/maclogin.php"

# publish SECONDS: a test picture pushed as the engine would, in the
# background (PUBLISHER is its pid).
publish() {
    timeout 120 ffmpeg -v error -nostdin -re -f lavfi -i testsrc=size=320x240:rate=15 -t "$1" -c:v libx264 \
        -preset ultrafast -g 30 -f flv "rtmp://127.0.0.1:$INGEST_RTMP/live/$ID" 2>>"$E2E_TMP/publish.log" &
    PUBLISHER=$!
    E2E_PIDS+=("$PUBLISHER")
}

# The ingest publishes the stream now (its statistics page says so).
ingest_has_it() {
    curl -s "http://127.0.0.1:$INGEST_HTTP/stat" | grep -q "<name>$ID</name>"
}

service_pid() {
    pgrep -f -- "^$SERVICE .*--data $E2E_TMP/data "
}

# Janus' mountpoints, and the service's copies of this ingest's streams.
mountpoints() {
    curl -s -X POST "http://127.0.0.1:$JANUS_ADMIN_PORT/admin" -d "{\"janus\":\"message_plugin\",
        \"plugin\":\"janus.plugin.streaming\",\"transaction\":\"t\",\"admin_secret\":\"$(cat "$JANUS_SECRET")\",
        \"request\":{\"request\":\"list\",\"admin_key\":\"$(cat "$JANUS_SECRET")\"}}" |
        python3 -c 'import json, sys; print(len(json.load(sys.stdin)["response"]["list"]))'
}
copies() {
    pgrep -fc -- "-i rtmp://127.0.0.1:$INGEST_RTMP/live/" || true
}
zombies() {
    ps -eo stat=,comm= | awk '$1 ~ /^Z/ && $2 == "ffmpeg"' | wc -l
}

# expect_relays N WHAT: within 20 s, N mountpoints and N copies, and no
# zombie copy.
expect_relays() {
    local m c
    for _ in $(seq 100); do
        m=$(mountpoints) c=$(copies)
        [[ "$m" == "$1" && "$c" == "$1" && "$(zombies)" == 0 ]] && return 0
        sleep 0.2
    done
    fail "$2: $m mountpoints, $c copies, $(zombies) zombies, want $1 and $1 and none"
}

# expect_unprivileged: nothing the stack's scripts started, nor their
# children, runs as root but those scripts (bash) themselves: nginx (front
# and ingest), the service and its copy, Janus, the log masks; and the
# mountpoints' RTP inputs (the port range run.sh gives Janus) are bound on
# 127.0.0.1 only, where the copy sends.
expect_unprivileged() {
    local seen
    seen=$(ps -eo pid=,ppid=,user:32=,comm= | awk -v roots=" $(pgrep -d ' ' -f -- "$E2E_TMP/") " '
        { parent[$1] = $2; line[$1] = $3 " " $4 }
        END {
            for (grown = 1; grown;) {
                grown = 0
                for (p in parent) if (!(p in in_tree) && (index(roots, " " p " ") || parent[p] in in_tree)) {
                    in_tree[p] = 1
                    grown = 1
                }
            }
            for (p in in_tree) print line[p]
        }')
    local root_owned
    root_owned=$(awk '$1 == "root" && $2 != "bash"' <<<"$seen")
    [[ -z "$root_owned" ]] || fail "running as root: $root_owned"
    for server in "maruvel-front nginx" "maruvel-ingest nginx" "maruvel-service maruvel-service" \
        "maruvel-service ffmpeg" "maruvel-janus janus"; do
        grep -qx "$server" <<<"$seen" || fail "no $server among the stack's processes: $seen"
    done
    local bound
    bound=$(ss -lunpH | awk -v pid="$JANUS_PID" -v low=$((JANUS_API_PORT + 202)) -v high=$((JANUS_API_PORT + 401)) '
        { n = split($4, a, ":"); port = a[n]; sub(":" port "$", "", $4) }
        port >= low && port <= high && index($0, "pid=" pid ",") { print $4 }' | sort | uniq -c)
    [[ "$bound" =~ ^\ *[0-9]+\ 127\.0\.0\.1$ ]] || fail "mountpoints' RTP inputs bound on: $bound $(ss -lunpH)"
}

# The designer's page plays with a key of its own, which opens every session
# of the stream; a ticket with it names the relay. The customer's link it
# shows opens one session only.
jar=$E2E_TMP/cookies
page=$(fetch -c "$jar" -b "$jar" "$SERVICE_URL/live/index.php?ds=$ID")
csrf=$(grep -o 'name="csrf" value="[0-9a-f]*"' <<<"$page" | sed 's/.*value="//; s/"$//')
fetch -c "$jar" -b "$jar" -o /dev/null --data "csrf=$csrf&ds=$ID&dsvoice=&phone=$PHONE&password=$PASSWORD" \
    "$SERVICE_URL/live/signin"
KEY=$(fetch -c "$jar" -b "$jar" "$SERVICE_URL/live/index.php?ds=$ID" | grep -o 'data-src="/live/hls/[0-9a-f]\{64\}' |
    grep -o '[0-9a-f]\{64\}$')
[[ "$KEY" =~ ^[0-9a-f]{64}$ ]] || fail "no key of its own on the designer's page"
# customer_key: the key of the customer's link the designer's page shows now.
customer_key() {
    fetch -c "$jar" -b "$jar" "$SERVICE_URL/live/index.php?ds=$ID" | grep -o 'watch?ds=[^"]*key=[0-9a-f]\{64\}' |
        head -n1 | grep -o '[0-9a-f]\{64\}$'
}

# ticket WHAT [KEY]: prints the relay's mountpoint, or fails.
ticket() {
    local reply
    reply=$(fetch -w ' %{http_code}' "$SERVICE_URL/live/webrtc?ds=$ID&key=${2:-$KEY}")
    [[ "$reply" == *" 200" ]] || fail "$1: the ticket answered '$reply'"
    python3 -c 'import json, sys; print(json.loads(sys.argv[1].rsplit(" ", 1)[0])["mountpoint"])' "$reply"
}
# ticket_status KEY: the ticket's HTTP status for that key.
ticket_status() {
    fetch -o /dev/null -w '%{http_code}' "$SERVICE_URL/live/webrtc?ds=$ID&key=$1"
}

# wait_until COMMAND...: within 20 s.
wait_until() {
    for _ in $(seq 100); do
        "$@" && return 0
        sleep 0.2
    done
    return 1
}

# 1. A second publish while the stream is live is refused, and the running
# session keeps its relay.
publish 60
FIRST=$PUBLISHER
wait_until ingest_has_it || fail "the stream did not start"
expect_relays 1 "live"
[[ $EUID -ne 0 ]] || expect_unprivileged
BEFORE=$(ticket "live")
timeout 20 ffmpeg -v error -nostdin -re -f lavfi -i testsrc=size=320x240:rate=15 -t 3 -c:v libx264 \
    -preset ultrafast -f flv "rtmp://127.0.0.1:$INGEST_RTMP/live/$ID" 2>>"$E2E_TMP/publish.log" &&
    fail "a second publish of a live stream was taken"
expect_relays 1 "after a second publish"
[[ "$(ticket "after a second publish")" == "$BEFORE" ]] || fail "the second publish replaced the relay"

# The HLS folder keeps about one playlist (8 s of 2 s segments) per stream.
sleep 16
SEGMENTS=$(find "$INGEST_DIR/hls" -name "$ID-*.ts" | wc -l)
[[ $SEGMENTS -le 6 ]] || fail "$SEGMENTS segments kept for one live stream"
echo "ok   second publish refused, relay kept; $SEGMENTS segments in the HLS folder"

kill "$FIRST"
wait "$FIRST" 2>/dev/null || true
expect_relays 0 "after the stream ended"

# 2. Twenty publishes of one id at once: at most one relay at any moment,
# and none once they have all ended.
pids=()
for _ in $(seq 20); do
    publish 6
    pids+=("$PUBLISHER")
done
most=0
for _ in $(seq 20); do
    m=$(mountpoints) c=$(copies)
    ((m > most)) && most=$m
    ((c > most)) && most=$c
    sleep 0.2
done
wait "${pids[@]}" 2>/dev/null || true
[[ $most -le 1 ]] || fail "twenty publishes at once made $most relays"
expect_relays 0 "after twenty publishes ended"
echo "ok   twenty publishes at once: at most $most relay, none after"

# 3. The ingest killed with -9 mid-stream and started again: the dead
# stream's relay goes, the next publish gets one.
publish 60
wait_until ingest_has_it || fail "the stream did not start"
expect_relays 1 "before the ingest was killed"
kill -9 "$INGEST_PID"
wait "$INGEST_PID" 2>/dev/null || true
expect_relays 0 "after the ingest was killed"
start_ingest
wait "$PUBLISHER" 2>/dev/null || true
# Like the engine, the publisher tries again when it is turned away while
# the service is not yet sure that the old publish is gone.
for try in 1 2 3 4 5; do
    publish 60
    while kill -0 "$PUBLISHER" 2>/dev/null && ! ingest_has_it; do
        sleep 0.2
    done
    ingest_has_it && break
    sleep 1
done
ingest_has_it || fail "the stream did not start on the new ingest"
expect_relays 1 "on the new ingest"
ticket "on the new ingest" >/dev/null
# A customer opens this session's link: it is theirs for this session.
CUSTOMER=$(customer_key)
[[ "$CUSTOMER" =~ ^[0-9a-f]{64}$ ]] || fail "no customer's link on the designer's page"
ticket "the customer's link" "$CUSTOMER" >/dev/null
echo "ok   ingest killed and started again"

# 4. Janus stopped and started again mid-stream: the stream gets a new
# relay in the new Janus, without a new publish.
BEFORE=$(ticket "before Janus stopped")
kill "$JANUS_PID"
wait "$JANUS_PID" 2>/dev/null || true
run_janus
expect_relays 1 "after Janus started again"
new_relay() {
    local m
    m=$(fetch "$SERVICE_URL/live/webrtc?ds=$ID&key=$KEY" | python3 -c 'import json, sys; print(json.load(sys.stdin).get("mountpoint", ""))' 2>/dev/null)
    [[ -n "$m" && "$m" != "$BEFORE" ]]
}
wait_until new_relay || fail "no new relay after Janus started again"
echo "ok   Janus started again mid-stream: a new relay"

# 5. The service killed with -9 while the stream goes on: its copy dies
# with it, and the service started again takes the stream up again.
no_copies() {
    [[ "$(copies)" == 0 ]]
}
kill -9 "$(service_pid)"
wait_until no_copies || fail "a copy outlived the service"
start_account_service "$SERVICE" "$PKI" "$E2E_TMP/data" --web "$WEB"
expect_relays 1 "after the service started again"
ticket "after the service started again" >/dev/null
# The session went on through the restart, and so does its customer's link.
ticket "the customer's link after the service started again" "$CUSTOMER" >/dev/null
# The service came back at the address the ingest has: the stream's end
# reaches it, and so does the next publish.
kill "$PUBLISHER"
wait "$PUBLISHER" 2>/dev/null || true
expect_relays 0 "after the stream ended on the restarted service"
publish 60
wait_until ingest_has_it || fail "the restarted service did not take the next publish"
expect_relays 1 "the next publish on the restarted service"
[[ "$(ticket_status "$CUSTOMER")" == 410 ]] || fail "the previous session's link opened the next one"
ticket "the designer's own key in the next session" >/dev/null
echo "ok   service killed and started again while streaming"

kill "$PUBLISHER"
wait "$PUBLISHER" 2>/dev/null || true
expect_relays 0 "after the last stream ended"
no_files() {
    [[ -z "$(find "$INGEST_DIR/hls" -name "$ID*")" ]]
}
wait_until no_files || fail "the ended stream's files stayed"
echo "live relays: ok"
