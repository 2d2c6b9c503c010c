#!/bin/bash
# Runs the Schannel login test under Wine against three local HTTPS servers:
# one with a "localhost" certificate from the test CA that the test's login
# library trusts, one whose "localhost" certificate comes from a CA nobody
# trusts, and one from the trusted CA but for another host name.
# Usage: login_schannel.sh wine_run.sh PREFIX login_schannel_test.exe PKI_DIR
set -euo pipefail
WINE_RUN=$1 PREFIX=$2 TEST_EXE=$3 PKI=$4
HERE=$(dirname "$0")

TMP=$(mktemp -d /tmp/maruvel-schannel.XXXXXX)
PIDS=()
cleanup() {
    local pid
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$TMP"
}
trap cleanup EXIT

# Starts a server and puts its port into the named variable.
serve() {
    local name=$1 cert=$2 key=$3 port= i
    python3 "$HERE/https_reply_server.py" "$cert" "$key" "$TMP/$name.requests" >"$TMP/$name.port" 2>"$TMP/$name.log" &
    PIDS+=($!)
    for i in $(seq 100); do
        port=$(head -n1 "$TMP/$name.port")
        [[ -n "$port" ]] && break
        sleep 0.1
    done
    [[ -n "$port" ]] || { echo "server $name did not start: $(cat "$TMP/$name.log")" >&2; exit 1; }
    : >"$TMP/$name.requests"
    printf -v "$4" '%s' "$port"
}

serve trusted "$PKI/trusted/localhost.pem" "$PKI/trusted/localhost.key" MARUVEL_TEST_PORT_TRUSTED
serve untrusted "$PKI/untrusted/localhost.pem" "$PKI/untrusted/localhost.key" MARUVEL_TEST_PORT_UNTRUSTED
serve otherhost "$PKI/otherhost.pem" "$PKI/trusted/localhost.key" MARUVEL_TEST_PORT_OTHERHOST
export MARUVEL_TEST_PORT_TRUSTED MARUVEL_TEST_PORT_UNTRUSTED MARUVEL_TEST_PORT_OTHERHOST
export MARUVEL_TEST_RECORDS=$TMP

bash "$WINE_RUN" "$PREFIX" "$TEST_EXE"
