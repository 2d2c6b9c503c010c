#!/bin/bash
# The local demo on a fresh Debian 12 machine with a display: installs what is
# missing, builds the panel for the reference account service on this
# machine, starts the service, creates a demo account bound to this PC (its
# password is printed once) and starts the panel, which then signs in by
# machine identity. Quitting the panel ("退出") or Ctrl-C stops everything.
# A second run reuses the development CA and the accounts under .local/.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
PORT=8443

bash scripts/deps.sh
bash scripts/dev_ca.sh
bash scripts/build.sh build-demo -DMARUVEL_BUILD_TESTS=OFF \
    -DMARUVEL_SERVICE_BASE="https://localhost:$PORT" -DMARUVEL_CA_BUNDLE="$ROOT/.local/ca/ca.pem"

export MARUVEL_SERVICE_BIN=$ROOT/build-demo/service/maruvel-service MARUVEL_SERVICE_PORT=$PORT
SERVICE_PID=$(bash scripts/service.sh start)
trap 'kill "$SERVICE_PID" 2>/dev/null || true' EXIT
bash scripts/service.sh account "$("$ROOT/build-demo/account/maruvel-machine-id" | tail -n1)"

# SDL turns Ctrl-C into a quit event, which the panel answers by minimising;
# in the demo Ctrl-C should end it like everything else.
SDL_NO_SIGNAL_HANDLERS=1 "$ROOT/build-demo/maruvel"
