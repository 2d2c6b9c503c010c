#!/bin/bash
# A dropped connection comes back: the ingest goes away while streaming, the
# engine reports the drop and keeps retrying (also while the port refuses),
# and once the ingest is back on the same address the stream is there again.
# exit2 during the retry wait ends main2 promptly.
#   reconnect.sh HOST LIBRARY
source "$(dirname "$0")/../support/shell/ingest.sh"
MORVEX_HOST=$1
MORVEX_LIB=$2

start_display --no-wm
start_ingest
url="rtmp://127.0.0.1:$INGEST_RTMP/live/s7"
start_host rc s7 start waitfile "$E2E_TMP/back" waitfile "$E2E_TMP/waiting" stop join 1000
wait_for_lines "$E2E_TMP/rc.err" '^morvex: connected' 1

stop_ingest
wait_for_lines "$E2E_TMP/rc.err" '^morvex: dropped' 1
# Let at least one retry hit the closed port: refusals do not end a session
# that has streamed before.
wait_for_lines "$E2E_TMP/rc.err" '^morvex: retrying' 2
grep -q returned "$E2E_TMP/rc.out" && fail "main2 gave up: $(cat "$E2E_TMP/rc.err")"

INGEST_KEEP_PORTS=1 start_ingest
wait_for_lines "$E2E_TMP/rc.err" '^morvex: connected' 2
expect_stream "$url" "1280 800"
touch "$E2E_TMP/back"

# Now drop it again and stop while the engine waits to retry.
stop_ingest
wait_for_lines "$E2E_TMP/rc.err" '^morvex: retrying' 3
touch "$E2E_TMP/waiting"
finish_host rc
grep -q '^morvex: stopped$' "$E2E_TMP/rc.err" || fail "$(cat "$E2E_TMP/rc.err")"
echo "stop while retrying: $(stop_to_return_ms rc) ms"
