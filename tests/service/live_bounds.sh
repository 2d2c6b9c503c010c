#!/bin/bash
# The live side's bounds, through nginx as the demo runs it (Janus, the
# service, the ingest, three ffmpeg publishers): what one holder of a
# customer's link can take (Janus sessions, requests under way, long polls)
# and what a crowd of customers behind one address needs (live_bounds.py),
# and nginx's client keys, an IPv6 address counted by its /64, in a small
# nginx of their own that believes the address a request names.
#   live_bounds.sh SERVICE PKI_DIR WEB_DIR
source "$(dirname "$0")/../support/shell/ingest.sh"
SERVICE=$(realpath "$1")
PKI=$(realpath "$2")
MARUVEL_PKI=$PKI  # what fetch trusts
WEB=$(realpath "$3")

# The designers, each with a password known to this script only (in a file
# of its own, never on a command line).
DESIGNERS=$E2E_TMP/designers
for phone in 13800000021 13800000022 13800000023; do
    password=$("$SERVICE" --data "$E2E_TMP/data" add-account --phone "$phone" --nickname 界限测试 |
        sed -n 's/.*密码 \([^ ]*\) .*/\1/p')
    (umask 077 && echo "$phone $password" >>"$DESIGNERS")
done
start_live_side "$SERVICE" "$PKI" --web "$WEB"

# Each designer's panel signs in, and their engine publishes a test picture.
mac=0
while read -r phone password; do
    mac=$((mac + 1))
    fetch -o /dev/null --data @- "$SERVICE_URL/module/passport/maclogin.php" \
        <<<"phone=$phone&password=$password&mac=0A1B2C3D4E0$mac"
    timeout 120 ffmpeg -v error -nostdin -re -f lavfi -i testsrc=size=320x240:rate=15 -t 110 -c:v libx264 \
        -preset ultrafast -g 30 -f flv "rtmp://127.0.0.1:$INGEST_RTMP/live/s$phone" 2>>"$E2E_TMP/publish.log" &
    E2E_PIDS+=($!)
done <"$DESIGNERS"

# nginx with nothing but the client key map, answering with the key of the
# address a request names.
KEYS_PORT=$(random_free_port)
mkdir -p "$E2E_TMP/keys"
cp "$SERVICE_SRC/nginx/client_key.conf" "$E2E_TMP/keys/"
cat >"$E2E_TMP/keys/nginx.conf" <<EOF
daemon off;
master_process off;
pid $E2E_TMP/keys/nginx.pid;
error_log $E2E_TMP/keys/error.log warn;
events {
    worker_connections 64;
}
http {
    access_log off;
    include client_key.conf;
    server {
        listen 127.0.0.1:$KEYS_PORT;
        set_real_ip_from 127.0.0.1;
        real_ip_header X-Test-Address;
        location / {
            return 200 "\$client_key";
        }
    }
}
EOF
nginx -p "$E2E_TMP/keys" -c "$E2E_TMP/keys/nginx.conf" -e "$E2E_TMP/keys/error.log" &
E2E_PIDS+=($!)
wait_listening "$KEYS_PORT"

timeout 100 python3 "$(dirname "$0")/live_bounds.py" "$SERVICE_PORT" "$PKI/ca.pem" "$JANUS_ADMIN_PORT" \
    "$JANUS_SECRET" "$DESIGNERS" "$KEYS_PORT" || fail "live bounds: $(tail -n 5 "$E2E_TMP/data.nginx/error.log")"
echo "live bounds: ok"
