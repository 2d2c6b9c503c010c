#!/bin/bash
# The attack table of attacks.py against the service as the demo runs it
# (behind nginx, with an ingest that accepts and never answers, so relayed
# HLS fetches hang) and against the service running alone over TLS.
# Usage: attacks.sh path/to/maruvel-service pki-dir
source "$(dirname "$0")/../support/shell/ingest.sh"
SERVICE=$(realpath "$1")
PKI=$(realpath "$2")
PHONE=13800138000

# add_account_to DATA: the demo account in DATA; prints its password.
add_account_to() {
    "$SERVICE" --data "$1" add-account --phone "$PHONE" --nickname 演示设计师 | sed -n 's/.*密码 \([^ ]*\) .*/\1/p'
}

start_silent_listener
INGEST_HTTP=$SILENT_PORT
FRONT_PASSWORD=$(add_account_to "$E2E_TMP/front")
start_account_service "$SERVICE" "$PKI" "$E2E_TMP/front"
FRONT_SERVICE_PID=$(pgrep -f -- "--data $E2E_TMP/front --proxy on")
FRONT_NGINX_PID=$(cat "$E2E_TMP/front.front/nginx.pid")
python3 "$(dirname "$0")/attacks.py" front "$SERVICE_PORT" "$PKI/ca.pem" "$PHONE" "$FRONT_PASSWORD" \
    "$FRONT_SERVICE_PID" "$FRONT_NGINX_PID" || status=1

BARE_PASSWORD=$(add_account_to "$E2E_TMP/bare")
"$SERVICE" --data "$E2E_TMP/bare" --cert "$PKI/localhost.pem" --key "$PKI/localhost.key" --port 0 \
    --web "$(dirname "$SERVICE")/web" >"$E2E_TMP/bare.log" 2>&1 &
E2E_PIDS+=($!)
BARE_PID=$!
for _ in $(seq 100); do
    BARE_PORT=$(sed -n 's/^服务地址: https:\/\/127\.0\.0\.1:\([0-9]\+\)$/\1/p' "$E2E_TMP/bare.log")
    [[ -n "$BARE_PORT" ]] && break
    sleep 0.1
done
[[ -n "$BARE_PORT" ]] || fail "the bare service did not start: $(cat "$E2E_TMP/bare.log")"
python3 "$(dirname "$0")/attacks.py" bare "$BARE_PORT" "$PKI/ca.pem" "$PHONE" "$BARE_PASSWORD" "$BARE_PID" || status=1
exit "${status:-0}"
