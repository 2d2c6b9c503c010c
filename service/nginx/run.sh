#!/bin/bash
# Runs the reference account service as it is deployed: the service itself on
# a loopback port of its own, and nginx in front of it (nginx.conf.in), both
# in the foreground until SIGTERM or SIGINT, which stops both.
#   run.sh DIR PORT CERT KEY WEB INGEST JANUS [SERVER_NAME] -- SERVICE [OPTION...]
# SERVICE is the maruvel-service binary, started with the OPTIONs (at least
# --data) behind nginx. nginx keeps its config, logs, pid and temporary files
# under DIR, serves https on PORT of 127.0.0.1 (and ::1 when this machine
# has it) with CERT and KEY, serves the static files in WEB (the service's
# build/service/web), relays HLS from INGEST (host:port of the ingest's
# HTTP side) and passes /janus to JANUS (host:port of Janus' HTTP API; with
# nothing there the pages play HLS). Given a real SERVER_NAME (not localhost or an address), it also
# tells browsers to come back only over HTTPS (HSTS). Once nginx listens it
# prints "服务地址: https://127.0.0.1:PORT". The ingest's callback address
# (the service's /live/publish under a secret made once in DIR) is then in
# DIR/publish-check; everything in DIR is readable by this user only.
# Started by root, nginx runs as the system user maruvel-front, which owns
# DIR, and the service (with every ffmpeg copy it starts) as maruvel-service,
# which owns its --data folder and reads its own copies of the secrets it is
# given there; the folders above DIR and the data folder must let other users
# through, and WEB must be readable by all.
set -euo pipefail

usage() {
    echo "usage: $0 DIR PORT CERT KEY WEB INGEST JANUS [SERVER_NAME] -- SERVICE [OPTION...]" >&2
    exit 2
}
front=()
while [[ $# -gt 0 && "$1" != -- ]]; do
    front+=("$1")
    shift
done
[[ $# -ge 2 && ${#front[@]} -ge 7 && ${#front[@]} -le 8 ]] || usage
shift
dir=$(realpath -m "${front[0]}")
port=${front[1]} cert=$(realpath "${front[2]}") key=$(realpath "${front[3]}") web=$(realpath "${front[4]}")
ingest=${front[5]} janus=${front[6]} server_name=${front[7]:-localhost}
[[ "$port" =~ ^[0-9]+$ ]] || { echo "bad port: $port" >&2; exit 2; }
for upstream in "$ingest" "$janus"; do
    [[ "$upstream" =~ ^[A-Za-z0-9.-]+:[0-9]+$|^\[[0-9A-Fa-f:]+\]:[0-9]+$ ]] || { echo "bad address: $upstream" >&2; exit 2; }
done
[[ "$server_name" =~ ^[A-Za-z0-9.-]+$ ]] || { echo "bad server name: $server_name" >&2; exit 2; }

pids=()
stop() {
    kill "${pids[@]}" 2>/dev/null || true
    wait
}
trap stop EXIT
trap 'exit 0' TERM INT

source "$(dirname "$0")/../server_user.sh"
umask 077
service=("$@")
callback_secret=$dir/callback.secret
# The service's own user owns its data folder (its database, with what
# add-account left there as root) and gets copies of the secret files it
# reads: the files themselves stay their owners'.
server_user maruvel-service
as_service=("${RUN_AS[@]}")
if [[ -n "$SERVER_USER" ]]; then
    data=""
    for ((i = 1; i + 1 < ${#service[@]}; i++)); do
        [[ "${service[i]}" != --data ]] || data=$(realpath -m "${service[i + 1]}")
    done
    [[ -n "$data" ]] || usage
    own_folder "$data"
    for ((i = 1; i + 1 < ${#service[@]}; i++)); do
        if [[ "${service[i]}" == --janus-secret ]]; then
            write_owned "$data/janus.secret" <"${service[i + 1]}"
            service[i + 1]=$data/janus.secret
        fi
    done
    callback_secret=$data/callback.secret
fi

# Everything under DIR is its user's alone: the configuration holds the
# callback secret, and the logs name the clients.
server_user maruvel-front
as_front=("${RUN_AS[@]}")
own_folder "$dir"
"${as_front[@]}" mkdir -p "$dir/temp"
# The secret under which nginx and the ingest ask the service their
# questions (made once); the ingest's callback address, with it, goes to
# DIR/publish-check for the script that starts the ingest.
if [[ ! -s "$dir/callback.secret" ]]; then
    head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' | write_owned "$dir/callback.secret"
fi
secret=$(cat "$dir/callback.secret")
[[ "$secret" =~ ^[0-9a-f]{64}$ ]] || { echo "bad secret in $dir/callback.secret" >&2; exit 2; }
[[ "$callback_secret" == "$dir/callback.secret" ]] || (server_user maruvel-service && write_owned "$callback_secret" <"$dir/callback.secret")
# nginx reads the certificate and its key as its own user: copies.
write_owned "$dir/tls.pem" <"$cert"
write_owned "$dir/tls.key" <"$key"

# The service on the port it had last time, so that an ingest still running
# reaches it again at the address it was given; else (the first start, or
# that port taken meanwhile) on a port of the system's choosing. It prints
# its address.
: | write_owned "$dir/publish-check"
service_port=""
for try_port in $(cat "$dir/service.port" 2>/dev/null) 0; do
    [[ "$try_port" =~ ^[0-9]+$ ]] || continue
    # Its log goes through the mask too (its copies' errors name URLs).
    : | write_owned "$dir/service.address"
    "${as_service[@]}" "${service[@]}" --proxy on --listen 127.0.0.1 --port "$try_port" \
        --callback-secret "$callback_secret" > >(mask_keys | "${as_front[@]}" tee "$dir/service.address") 2>&1 &
    pid=$!
    pids=("$pid")
    for _ in $(seq 100); do
        service_port=$(sed -n 's/^服务地址: http:\/\/127\.0\.0\.1:\([0-9]\+\)$/\1/p' "$dir/service.address")
        [[ -n "$service_port" ]] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    [[ -n "$service_port" ]] && break
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
done
[[ -n "$service_port" ]] || { echo "the service did not start" >&2; exit 1; }
echo "$service_port" | write_owned "$dir/service.port"
echo "http://127.0.0.1:$service_port/live/publish/$secret" | write_owned "$dir/publish-check"

listen="        listen 127.0.0.1:$port ssl;"
if [[ -n "$(ip -6 addr show dev lo 2>/dev/null | grep -F ::1/128)" ]]; then
    listen+=$'\n'"        listen [::1]:$port ssl;"
fi
hsts=""
if [[ "$server_name" != localhost && "$server_name" != *.localhost && ! "$server_name" =~ ^[0-9.]+$ ]]; then
    hsts='        add_header Strict-Transport-Security "max-age=31536000" always;'
fi
# The secret reaches awk through its environment, not its command line.
SECRET=$secret awk -v dir="$dir" -v listen="$listen" -v service_port="$service_port" -v cert="$dir/tls.pem" -v key="$dir/tls.key" \
    -v web="$web" -v ingest="$ingest" -v janus="$janus" -v server_name="$server_name" -v hsts="$hsts" '
    $0 == "@LISTEN@" { print listen; next }
    $0 == "@HSTS@" { if (hsts != "") print hsts; next }
    {
        gsub(/@DIR@/, dir); gsub(/@SERVICE_PORT@/, service_port); gsub(/@CALLBACK_SECRET@/, ENVIRON["SECRET"]); gsub(/@CERT@/, cert); gsub(/@KEY@/, key)
        gsub(/@WEB@/, web); gsub(/@INGEST@/, ingest); gsub(/@JANUS@/, janus); gsub(/@SERVER_NAME@/, server_name)
        print
    }' "$(dirname "$0")/nginx.conf.in" | write_owned "$dir/nginx.conf"
write_owned "$dir/client_key.conf" <"$(dirname "$0")/client_key.conf"
# nginx's errors may quote a request's query (a viewer key, a token): its
# error log is written through the mask.
"${as_front[@]}" nginx -p "$dir" -c "$dir/nginx.conf" -e stderr 2> >(mask_keys_into "$dir/error.log") &
pids+=($!)
for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        echo "服务地址: https://127.0.0.1:$port"
        wait -n "${pids[@]}" || true
        echo "$(basename "$1") or nginx ended" >&2
        exit 1
    fi
    kill -0 "${pids[1]}" 2>/dev/null || break
    sleep 0.05
done
echo "nginx did not start on port $port:" >&2
cat "$dir/error.log" >&2 2>/dev/null || true
exit 1
