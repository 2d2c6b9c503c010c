#!/bin/bash
# Runs the reference account service for the local demo as it is deployed,
# behind nginx (service/nginx/run.sh): certificate from the development CA
# of dev_ca.sh, data under .local/service, nginx's files under .local/nginx,
# address https://localhost:$MARUVEL_SERVICE_PORT (8443 unless set). The
# folders are kept, so a second run reuses the CA and the accounts.
# Usage:
#   service.sh start WEB INGEST JANUS [OPTION...]
#                           starts the service and nginx in the background,
#                           waits until nginx listens and prints the process
#                           id that stops both (kill <id>); nginx serves the
#                           static files in WEB, relays HLS from INGEST
#                           (host:port) and passes /janus to JANUS (host:port
#                           of Janus' HTTP API), the options go to the service
#   service.sh account MAC  creates the demo account if it is missing, printing
#                           its random password once, and binds the machine
#                           identity MAC (12 hexadecimal digits) to it
# The binary is build/service/maruvel-service unless MARUVEL_SERVICE_BIN is set.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=${MARUVEL_SERVICE_BIN:-$ROOT/build/service/maruvel-service}
PORT=${MARUVEL_SERVICE_PORT:-8443}
CA=$ROOT/.local/ca
DATA=$ROOT/.local/service
DEMO_PHONE=13800138000
DEMO_NICKNAME=演示设计师

[[ -x "$BIN" ]] || { echo "没有找到 $BIN，请先构建" >&2; exit 1; }

case "${1:-}" in
start)
    [[ $# -ge 4 ]] || { echo "用法: service.sh start WEB INGEST JANUS [OPTION...]" >&2; exit 2; }
    web=$2 ingest=$3 janus=$4
    shift 4
    bash "$ROOT/scripts/dev_ca.sh" "$CA"
    mkdir -p -m 700 "$DATA"
    # The log is appended to, so a failed second start keeps the first one's.
    # It lies beside the data folder: started by root, the service owns that
    # folder, and root appends to nothing in it.
    LOG=$ROOT/.local/service.log
    seen=0
    [[ -f "$LOG" ]] && seen=$(wc -l <"$LOG")
    bash "$ROOT/service/nginx/run.sh" "$ROOT/.local/nginx" "$PORT" "$CA/localhost.pem" "$CA/localhost.key" \
        "$web" "$ingest" "$janus" -- "$BIN" --data "$DATA" "$@" >>"$LOG" 2>&1 &
    pid=$!
    for _ in $(seq 100); do
        if tail -n +$((seen + 1)) "$LOG" | grep -q '^服务地址: https://'; then
            echo "$pid"
            exit 0
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    echo "账号服务没有启动:" >&2
    tail -n +$((seen + 1)) "$LOG" >&2
    exit 1
    ;;
account)
    [[ $# -eq 2 ]] || { echo "用法: service.sh account MAC" >&2; exit 2; }
    # As the service's own user when root, like the service itself: the
    # database stays its own.
    source "$ROOT/service/server_user.sh"
    server_user maruvel-service
    own_folder "$DATA"
    "${RUN_AS[@]}" "$BIN" --data "$DATA" add-account --phone "$DEMO_PHONE" --nickname "$DEMO_NICKNAME" --mac "$2"
    ;;
*)
    sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
    ;;
esac
