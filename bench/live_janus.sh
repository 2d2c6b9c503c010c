#!/bin/bash
# Benchmark of the live side's bounds, as the demo runs it (Janus, the
# service behind nginx, the ingest, a publisher): Janus' threads and memory
# after 2,000 attaches, under floods of long polls and keepalives (with the
# long polls Janus actually holds, and the time another key's new session
# takes meanwhile) and after 20,000 tickets of one key, and the time the
# service takes to end a stream that holds as many viewers' tokens (and a
# Janus session each) as one stream can have. Not a test: it only prints
# figures (bench/live_janus.py).
#   bench/live_janus.sh        (needs build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tests/support/shell/ingest.sh"
build=$root/build
SERVICE=$build/service/maruvel-service
PKI=$build/test-pki/trusted
MARUVEL_PKI=$PKI
[[ -x "$SERVICE" ]] || fail "$SERVICE is missing: build first (bash scripts/build.sh)"

start_live_side "$SERVICE" "$PKI"
phone=13800000000
password=$("$SERVICE" --data "$E2E_TMP/data" add-account --phone "$phone" --nickname 测试 |
    sed -n 's/.*密码 \([^ ]*\) .*/\1/p')
fetch -o /dev/null --data "phone=$phone&password=$password&mac=0A1B2C3D4E5F" "$SERVICE_URL/module/passport/maclogin.php"
ffmpeg -v error -nostdin -re -f lavfi -i testsrc=size=640x360:rate=15 -c:v libx264 -preset ultrafast -g 30 \
    -f flv "rtmp://127.0.0.1:$INGEST_RTMP/live/s$phone" &
publisher=$!
E2E_PIDS+=("$publisher")
sleep 3

# Eight browser sessions of the designer (the most an account keeps), each
# showing eight customer links (the most a session keeps): 64 keys.
keys=$E2E_TMP/keys
for s in $(seq 8); do
    jar=$E2E_TMP/jar.$s
    page=$(fetch -c "$jar" -b "$jar" "$SERVICE_URL/live/index.php?ds=s$phone")
    csrf=$(sed -n 's/.*name="csrf" value="\([0-9a-f]*\)".*/\1/p' <<<"$page")
    fetch -c "$jar" -b "$jar" -o /dev/null --data "csrf=$csrf&ds=s$phone&dsvoice=&phone=$phone&password=$password" \
        "$SERVICE_URL/live/signin"
    session=$(awk '$6 == "msid" { print $7 }' "$jar")
    for _ in $(seq 8); do
        fetch -b "msid=$session" "$SERVICE_URL/live/index.php?ds=s$phone" | grep -o 'key=[0-9a-f]\{64\}' | head -n1 |
            cut -c5- >>"$keys"
    done
done

service_port=$(sed -n 's|^服务地址: http://127\.0\.0\.1:\([0-9]*\)$|\1|p' "$E2E_TMP/data.nginx/service.address")
echo "the live side's bounds through nginx on 127.0.0.1, $(nproc) cores"
coproc figures {
    python3 "$root/bench/live_janus.py" "$SERVICE_PORT" "$PKI/ca.pem" "$service_port" "$JANUS_API_PORT" \
        "$JANUS_ADMIN_PORT" "$JANUS_SECRET" "$JANUS_PID" "s$phone" "$keys"
}
while read -r line <&"${figures[0]}"; do
    if [[ "$line" == ready ]]; then
        kill "$publisher"
        echo >&"${figures[1]}"
    else
        echo "$line"
    fi
done
