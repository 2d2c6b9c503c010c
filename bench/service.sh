#!/bin/bash
# Benchmark of the reference account service as it is deployed, behind nginx
# on loopback: cheap GETs (a static file nginx serves itself, and a page of
# the service from one client address, which its request limit holds) with
# 20 keep-alive connections (wrk); password sign-ins from 20 clients of
# their own addresses, with the peak memory of the service and nginx; an
# office of 30 designers behind one address all starting their panels at
# once (a sign-in by machine identity, then one with the password), to the
# last one signed in; and all of it again while 8 slow-loris connections
# trickle request heads. Not a test: it only prints figures.
#   bench/service.sh [SECONDS]      (default 10 per figure; needs build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-10}
source "$root/tests/support/shell/service.sh"
service=$root/build/service/maruvel-service
pki=$root/build/test-pki/trusted
[[ -x "$service" && -f "$pki/ca.pem" ]] || fail "build/ is missing: bash scripts/build.sh first"
command -v wrk >/dev/null || fail "wrk is missing: bash scripts/deps.sh installs it"
phone=13800138000

password=$("$service" --data "$E2E_TMP/data" add-account --phone "$phone" --nickname 演示设计师 |
    sed -n 's/.*密码 \([^ ]*\) .*/\1/p')
for i in $(seq 0 29); do
    office_phone=$((13900000000 + i)) office_mac=$(printf '0A1B2C3D40%02X' "$i")
    echo "$office_phone $("$service" --data "$E2E_TMP/data" add-account --phone "$office_phone" \
        --nickname "设计师$i" --mac "$office_mac" | sed -n 's/.*密码 \([^ ]*\) .*/\1/p') $office_mac"
done >"$E2E_TMP/office.accounts"
start_account_service "$service" "$pki" "$E2E_TMP/data"
pids=("$(pgrep -f -- "--data $E2E_TMP/data --proxy on")" "$(cat "$E2E_TMP/data.nginx/nginx.pid")")

# wrk_get PATH: replies per second of 20 keep-alive connections (those
# answered 2xx, and those refused by nginx's request limit) and the p99.
wrk_get() {
    wrk -t2 -c20 -d"${secs}s" --latency "$SERVICE_URL$1" >"$E2E_TMP/wrk.out"
    awk -v secs="$secs" '
        / requests in / { total = $1 }
        $1 == "99%" { p99 = $2 }
        /Non-2xx/ { refused = $NF }
        END { printf "%d/s answered, %d/s refused, p99 %s\n", (total - refused) / secs, refused / secs, p99 }' \
        "$E2E_TMP/wrk.out"
}

# peak_rss COMMAND...: runs the command and prints its output followed by the
# peak resident memory of the service and of nginx meanwhile, in MiB.
peak_rss() {
    local sampler
    : >"$E2E_TMP/rss"
    (while :; do
        echo "$(awk '/VmRSS/ { print $2 }' "/proc/${pids[0]}/status") $(awk '/VmRSS/ { print $2 }' "/proc/${pids[1]}/status")"
        sleep 0.05
    done >>"$E2E_TMP/rss") &
    sampler=$!
    "$@"
    kill "$sampler"
    wait "$sampler" 2>/dev/null || true
    sort -n -k1 "$E2E_TMP/rss" | tail -n1 | awk '{ printf "  peak RSS: service %d MiB", $1 / 1024 }'
    sort -n -k2 "$E2E_TMP/rss" | tail -n1 | awk '{ printf ", nginx %d MiB\n", $2 / 1024 }'
}

round() {
    echo "  static file /static/site.css, one address:  $(wrk_get /static/site.css)"
    echo "  service page /live/watch, one address:      $(wrk_get "/live/watch?ds=s$phone")"
    echo -n "  password sign-ins, 20 addresses:            "
    peak_rss python3 "$root/bench/service_load.py" "$SERVICE_PORT" "$pki/ca.pem" logins "$secs" "$phone" "$password"
    echo -n "  30 designers behind one address, machine then password sign-in: "
    python3 "$root/bench/service_load.py" "$SERVICE_PORT" "$pki/ca.pem" office "$E2E_TMP/office.accounts"
}

echo "through nginx on 127.0.0.1, ${secs} s per figure, $(nproc) cores"
round
echo "with 8 slow-loris connections held open:"
python3 "$root/bench/service_load.py" "$SERVICE_PORT" "$pki/ca.pem" slowloris 8 $((secs * 4 + 30)) &
loris=$!
E2E_PIDS+=("$loris")
sleep 2
round
kill "$loris" 2>/dev/null || true
