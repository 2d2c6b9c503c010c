# The service layer of the test scripts' shell library, on top of display.sh:
# the reference account service on a loopback port, its accounts, and
# headless Chromium trusting a test CA.
source "$(dirname "${BASH_SOURCE[0]}")/display.sh"

# start_account_service BINARY PKI_DIR DATA_DIR [OPTION...]
# Sets SERVICE_PORT and SERVICE_URL (https://localhost:port); the service is
# stopped with the script's other processes. Further options go to the service.
start_account_service() {
    local bin=$1 pki=$2 data=$3 log=$3.log i
    shift 3
    "$bin" --data "$data" --cert "$pki/localhost.pem" --key "$pki/localhost.key" --port 0 "$@" >"$log" 2>&1 &
    E2E_PIDS+=($!)
    for i in $(seq 100); do
        SERVICE_PORT=$(sed -n 's/^服务地址: https:\/\/127\.0\.0\.1:\([0-9]\+\)$/\1/p' "$log")
        [[ -n "$SERVICE_PORT" ]] && break
        sleep 0.1
    done
    [[ -n "$SERVICE_PORT" ]] || fail "the account service did not start: $(cat "$log")"
    SERVICE_URL=https://localhost:$SERVICE_PORT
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

# Starts the service on the panel's port with a data folder of its own.
start_service() {
    mkdir -p "$E2E_TMP/service"
    start_account_service "$MARUVEL_SERVICE" "$MARUVEL_PKI" "$E2E_TMP/service" --port "$MARUVEL_E2E_PORT"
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
