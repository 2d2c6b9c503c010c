#!/bin/bash
# The local demo on a fresh Debian 12 machine with a display: installs what is
# missing, builds the panel for the reference account service on this
# machine, starts Janus (WebRTC, on loopback), the service behind nginx and
# the local ingest (RTMP on 1935, HLS on 8935, as the demo's engine is built
# for; it takes a stream only from where its account's panel signed in),
# creates a demo account
# bound to this PC (its password is printed once) and starts the panel,
# which then signs in by machine identity. A remote design session started
# in the panel streams the screen; the live voice page
# (https://localhost:8443/live/index.php?ds=s<phone>) signs the designer in
# and shows the customer's link. Quitting the panel ("退出") or Ctrl-C stops
# everything. A second run reuses the development CA and the accounts under
# .local/.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
PORT=8443
INGEST_RTMP=1935
INGEST_HTTP=8935
JANUS_API=8088
JANUS_ADMIN=7088

bash scripts/deps.sh
bash scripts/dev_ca.sh
bash scripts/build.sh build-demo -DMARUVEL_BUILD_TESTS=OFF \
    -DMARUVEL_SERVICE_BASE="https://localhost:$PORT" -DMARUVEL_CA_BUNDLE="$ROOT/.local/ca/ca.pem"

PIDS=()
trap 'kill "${PIDS[@]}" 2>/dev/null || true' EXIT

for p in "$INGEST_RTMP" "$INGEST_HTTP" "$JANUS_API" "$JANUS_ADMIN"; do
    if (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
        echo "端口 $p 已被占用，推流服务或 Janus 无法启动" >&2
        exit 1
    fi
done
# Janus, then the service, which relays the streams into it; the ingest
# last, as it asks the service about every stream it is sent.
bash service/janus/run.sh "$ROOT/.local/janus" "$JANUS_API" "$JANUS_ADMIN" "$ROOT/.local/janus.secret" \
    >"$ROOT/.local/janus.log" 2>&1 &
JANUS_PID=$!
PIDS+=("$JANUS_PID")
for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$JANUS_ADMIN") 2>/dev/null && break
    kill -0 "$JANUS_PID" 2>/dev/null || { echo "Janus 没有启动:" >&2; tail -n 20 "$ROOT/.local/janus.log" >&2; exit 1; }
    sleep 0.1
done

export MARUVEL_SERVICE_BIN=$ROOT/build-demo/service/maruvel-service MARUVEL_SERVICE_PORT=$PORT
SERVICE_PID=$(bash scripts/service.sh start "$ROOT/build-demo/service/web" "127.0.0.1:$INGEST_HTTP" \
    "127.0.0.1:$JANUS_API" --web "$ROOT/build-demo/service/web" --hls "http://127.0.0.1:$INGEST_HTTP" \
    --rtmp "rtmp://127.0.0.1:$INGEST_RTMP/live" --janus "http://127.0.0.1:$JANUS_ADMIN/admin" \
    --janus-api "http://127.0.0.1:$JANUS_API/janus" \
    --janus-secret "$ROOT/.local/janus.secret")
PIDS+=("$SERVICE_PID")
PUBLISH_CHECK=$ROOT/.local/nginx/publish-check

# Its own output goes beside its folder, which its user owns when root
# starts it.
bash service/ingest/run.sh "$ROOT/.local/ingest" "$INGEST_RTMP" "$INGEST_HTTP" "$PUBLISH_CHECK" \
    >"$ROOT/.local/ingest.log" 2>&1 &
INGEST_PID=$!
PIDS+=("$INGEST_PID")
for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$INGEST_RTMP") 2>/dev/null &&
        (exec 3<>"/dev/tcp/127.0.0.1/$INGEST_HTTP") 2>/dev/null && break
    kill -0 "$INGEST_PID" 2>/dev/null || break
    sleep 0.1
done
if ! kill -0 "$INGEST_PID" 2>/dev/null; then
    echo "推流服务没有启动（端口 $INGEST_RTMP 或 $INGEST_HTTP 可能已被占用）:" >&2
    cat "$ROOT/.local/ingest.log" "$ROOT/.local/ingest/error.log" >&2 2>/dev/null || true
    exit 1
fi
bash scripts/service.sh account "$("$ROOT/build-demo/account/maruvel-machine-id" | tail -n1)"

# SDL turns Ctrl-C into a quit event, which the panel answers by minimising;
# in the demo Ctrl-C should end it like everything else.
SDL_NO_SIGNAL_HANDLERS=1 "$ROOT/build-demo/maruvel"
