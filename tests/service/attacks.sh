#!/bin/bash
# The attack table of attacks.py against the service as the demo runs it
# (behind nginx, with an ingest that accepts and never answers, so relayed
# HLS fetches hang) and against the service running alone over TLS.
# Usage: attacks.sh path/to/maruvel-service pki-dir
source "$(dirname "$0")/../support/shell/ingest.sh"
SERVICE=$(realpath "$1")
PKI=$(realpath "$2")
PHONE=13800138000

# add_accounts_to DATA: the demo account and eleven more in DATA (one for
# each of the simultaneous sign-ins, as a phone number is locked out after
# five attempts that have not ended yet); writes "phone password" lines to
# DATA.accounts, the demo account's first.
add_accounts_to() {
    local i password
    for i in $(seq 0 11); do
        password=$("$SERVICE" --data "$1" add-account --phone $((PHONE + i)) --nickname "演示设计师$i" |
            sed -n 's/.*密码 \([^ ]*\) .*/\1/p')
        [[ -n "$password" ]] || fail "no account $((PHONE + i)) in $1"
        echo "$((PHONE + i)) $password"
    done >"$1.accounts"
}

# expect_tls NAME PORT: TLS 1.2 and 1.3 only, forward-secret AEAD suites only
# (the test certificate is ECDSA; the client's security level is lowered, so
# that only the server refuses).
expect_tls() {
    local refused accepted
    for refused in "-tls1_1 ALL" "-tls1_2 AES128-GCM-SHA256" "-tls1_2 ECDHE-ECDSA-AES128-SHA256" \
        "-tls1_2 ECDHE-ECDSA-AES256-SHA"; do
        # shellcheck disable=SC2086
        ! tls_handshake "$2" $refused || fail "$1 accepted TLS with $refused"
    done
    # A handshake that fails once may be the machine's (seen once, right
    # after the browser tests); a refused suite fails every time.
    for accepted in "-tls1_3 ALL" "-tls1_2 ECDHE-ECDSA-AES128-GCM-SHA256" "-tls1_2 ECDHE-ECDSA-CHACHA20-POLY1305"; do
        # shellcheck disable=SC2086
        tls_handshake "$2" $accepted || { sleep 1; tls_handshake "$2" $accepted; } ||
            { sleep 1; tls_handshake "$2" $accepted; } || fail "$1 refused TLS with $accepted"
    done
    echo "ok   $1: TLS 1.2 and 1.3 with AEAD suites only"
}

tls_handshake() {
    openssl s_client -connect "127.0.0.1:$1" -servername localhost "$2" -cipher "$3:@SECLEVEL=0" \
        </dev/null >/dev/null 2>&1
}

start_silent_listener
INGEST_HTTP=$SILENT_PORT
add_accounts_to "$E2E_TMP/front"
start_account_service "$SERVICE" "$PKI" "$E2E_TMP/front"
expect_tls front "$SERVICE_PORT"
FRONT_SERVICE_PID=$(pgrep -f -- "--data $E2E_TMP/front --proxy on")
FRONT_NGINX_PID=$(cat "$E2E_TMP/front.nginx/nginx.pid")
python3 "$(dirname "$0")/attacks.py" front "$SERVICE_PORT" "$PKI/ca.pem" "$E2E_TMP/front.accounts" \
    "$FRONT_SERVICE_PID" "$FRONT_NGINX_PID" || status=1

add_accounts_to "$E2E_TMP/bare"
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
expect_tls bare "$BARE_PORT"
python3 "$(dirname "$0")/attacks.py" bare "$BARE_PORT" "$PKI/ca.pem" "$E2E_TMP/bare.accounts" "$BARE_PID" || status=1
exit "${status:-0}"
