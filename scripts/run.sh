#!/bin/bash
# The local demo on a fresh Debian 12 machine with a display: installs what is
# missing, builds the panel for the reference account service on this
# machine, starts the local ingest (RTMP on 1935, HLS on 8935, as the demo's
# engine is built for) and the service behind nginx, creates a demo account bound to this
# PC (its password is printed once) and starts the panel, which then signs in
# by machine identity. A remote design session started in the panel streams
# the screen; the customer watches it at
# https://localhost:8443/live/watch?ds=s<phone>. Quitting the panel ("退出")
# or Ctrl-C stops everything. A second run reuses the development CA and the
# accounts under .local/.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
PORT=8443
INGEST_RTMP=1935
INGEST_HTTP=8935

bash scripts/deps.sh
bash scripts/dev_ca.sh
bash scripts/build.sh build-demo -DMARUVEL_BUILD_TESTS=OFF \
    -DMARUVEL_SERVICE_BASE="https://localhost:$PORT" -DMARUVEL_CA_BUNDLE="$ROOT/.local/ca/ca.pem"

PIDS=()
trap 'kill "${PIDS[@]}" 2>/dev/null || true' EXIT

for p in "$INGEST_RTMP" "$INGEST_HTTP"; do
    if (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
        echo "端口 $p 已被占用，推流服务无法启动" >&2
        exit 1
    fi
done
mkdir -p "$ROOT/.local/ingest"
bash streamer/ingest/run.sh "$ROOT/.local/ingest" "$INGEST_RTMP" "$INGEST_HTTP" \
    >"$ROOT/.local/ingest/run.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$INGEST_RTMP") 2>/dev/null &&
        (exec 3<>"/dev/tcp/127.0.0.1/$INGEST_HTTP") 2>/dev/null && break
    kill -0 "${PIDS[0]}" 2>/dev/null || break
    sleep 0.1
done
if ! kill -0 "${PIDS[0]}" 2>/dev/null; then
    echo "推流服务没有启动（端口 $INGEST_RTMP 或 $INGEST_HTTP 可能已被占用）:" >&2
    cat "$ROOT/.local/ingest/run.log" "$ROOT/.local/ingest/error.log" >&2 2>/dev/null || true
    exit 1
fi

export MARUVEL_SERVICE_BIN=$ROOT/build-demo/service/maruvel-service MARUVEL_SERVICE_PORT=$PORT
SERVICE_PID=$(bash scripts/service.sh start "$ROOT/build-demo/service/web" "127.0.0.1:$INGEST_HTTP" \
    --web "$ROOT/build-demo/service/web" --hls "http://127.0.0.1:$INGEST_HTTP")
PIDS+=("$SERVICE_PID")
bash scripts/service.sh account "$("$ROOT/build-demo/account/maruvel-machine-id" | tail -n1)"

# SDL turns Ctrl-C into a quit event, which the panel answers by minimising;
# in the demo Ctrl-C should end it like everything else.
SDL_NO_SIGNAL_HANDLERS=1 "$ROOT/build-demo/maruvel"
