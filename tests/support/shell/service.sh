# The service layer of the test scripts' shell library, on top of display.sh:
# free loopback ports, the reference account service behind nginx, its
# accounts, and headless Chromium trusting a test CA.
source "$(dirname "${BASH_SOURCE[0]}")/display.sh"

port_free() {
    [[ -z "$(ss -ltnH "sport = :$1")" ]]
}

# A free port below the kernel's ephemeral range (32768 up): a port there
# may still be held by a closed connection's TIME_WAIT, and Janus cannot
# listen on such a port.
random_free_port() {
    local p
    while :; do
        p=$((20000 + RANDOM % 12768))
        port_free "$p" && { echo "$p"; return; }
    done
}

SERVICE_SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../../service" && pwd)

# start_account_service BINARY PKI_DIR DATA_DIR [OPTION...]
# Starts the service as it is deployed, behind nginx (service/nginx/run.sh),
# with nginx's files in DATA_DIR.nginx. nginx listens on SERVICE_PORT when it
# is set, else on a free port (another one if that is taken first); it serves
# the static files of the service's web folder beside BINARY and relays HLS
# from 127.0.0.1:INGEST_HTTP (both ingest ports are chosen here when unset,
# for start_ingest to use). After start_janus, the service relays the
# streams into Janus and nginx passes /janus to it. Sets SERVICE_PORT, SERVICE_URL
# (https://localhost:port) and SERVICE_PUBLISH_CHECK, the file holding the
# address at which an ingest started later asks whether to take a stream
# (under the callback secret); both are stopped with
# the script's other processes. The options go to the service.
start_account_service() {
    local bin=$1 pki=$2 data=$3 log=$3.log try i pid fixed=${SERVICE_PORT:-}
    shift 3
    # Started by root, nginx and the service run as users of their own,
    # which must reach their folders in here.
    chmod 711 "$E2E_TMP"
    if [[ -z "${INGEST_HTTP:-}" ]]; then
        INGEST_RTMP=$(random_free_port)
        INGEST_HTTP=$(random_free_port)
        INGEST_KEEP_PORTS=1
    fi
    local janus=()
    if [[ -n "${JANUS_ADMIN_PORT:-}" ]]; then
        janus=(--janus "http://127.0.0.1:$JANUS_ADMIN_PORT/admin" --janus-api "http://127.0.0.1:$JANUS_API_PORT/janus"
            --janus-secret "$JANUS_SECRET"
            --rtmp "rtmp://127.0.0.1:$INGEST_RTMP/live")
    fi
    for try in 1 2 3 4 5; do
        SERVICE_PORT=${fixed:-$(random_free_port)}
        bash "$SERVICE_SRC/nginx/run.sh" "$data.nginx" "$SERVICE_PORT" "$pki/localhost.pem" "$pki/localhost.key" \
            "$(dirname "$bin")/web" "127.0.0.1:$INGEST_HTTP" "127.0.0.1:${JANUS_API_PORT:-9}" -- "$bin" \
            --hls "http://127.0.0.1:$INGEST_HTTP" --data "$data" "${janus[@]}" "$@" >"$log" 2>&1 &
        pid=$!
        E2E_PIDS+=("$pid")
        for i in $(seq 100); do
            if grep -qx "服务地址: https://127.0.0.1:$SERVICE_PORT" "$log"; then
                SERVICE_URL=https://localhost:$SERVICE_PORT
                SERVICE_PUBLISH_CHECK=$data.nginx/publish-check
                return 0
            fi
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        [[ -z "$fixed" ]] || break
    done
    fail "the account service did not start: $(cat "$log" "$data.nginx/error.log" 2>/dev/null)"
}

# trust_ca_for_chromium CA_PEM HOME_DIR
# Makes the NSS database that Chromium reads under HOME_DIR trust the CA.
trust_ca_for_chromium() {
    mkdir -p "$2/.pki/nssdb"
    certutil -N -d "sql:$2/.pki/nssdb" --empty-password
    certutil -A -d "sql:$2/.pki/nssdb" -n "maruvel test CA" -t "C,," -i "$1"
}

# chromium_headless HOME_DIR ARGS...: headless Chromium with a fresh profile
# that talks to nothing but the pages it is given.
chromium_headless() {
    local home=$1
    shift
    HOME=$home timeout 60 chromium --headless --no-sandbox --disable-gpu --no-first-run \
        --disable-background-networking --disable-component-update --disable-sync \
        --disable-dev-shm-usage --user-data-dir="$(mktemp -d "$E2E_TMP/profile.XXXXXX")" \
        --window-size=1000,760 "$@" 2>>"$E2E_TMP/chromium.log"
}

# --- the panel's own service ---------------------------------------------------
# These read the variables the e2e CMake file passes: MARUVEL_SERVICE,
# MARUVEL_MACHINE_ID, MARUVEL_PKI (CA, localhost certificate and key) and
# MARUVEL_E2E_PORT, the port the end-to-end panel is built for.

# Starts the service on the panel's port with a data folder of its own and
# the live pages' player.
start_service() {
    mkdir -p "$E2E_TMP/service"
    SERVICE_PORT=$MARUVEL_E2E_PORT
    start_account_service "$MARUVEL_SERVICE" "$MARUVEL_PKI" "$E2E_TMP/service" --web "$(dirname "$MARUVEL_SERVICE")/web"
}

# add_account PHONE NICKNAME [--mac ID]: prints the account's one-time password.
add_account() {
    local phone=$1 nickname=$2
    shift 2
    "$MARUVEL_SERVICE" --data "$E2E_TMP/service" add-account --phone "$phone" --nickname "$nickname" "$@" \
        | sed -n 's/.*密码 \([^ ]*\) .*/\1/p'
}

machine_id() {
    "$MARUVEL_MACHINE_ID" | tail -n1
}

# Fetches a service address the way a browser trusting the test CA would.
fetch() {
    curl -sS --cacert "$MARUVEL_PKI/ca.pem" "$@"
}
