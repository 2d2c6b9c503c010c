#!/bin/bash
# exit2 ends main2 promptly whatever it is doing, and a session that cannot
# reach its ingest ends by itself with a message:
#   - nothing listens on the ingest port: main2 returns on its own;
#   - the listener accepts but never answers (RTMP handshake pending);
#   - the ingest stalls while streaming (relay frozen, socket full).
# Bad input (an unresolvable ingest host, a stream id outside the rule)
# ends main2 at once with one line.
# "Promptly" here is a 1 s bound, well under every network timeout of the
# engine; the benchmark measures the real figure.
# A stop between connecting and the stream's header (a build of the engine
# whose capture opens only after exit2) ends main2 as stopped, without a
# failure line.
#   stop_states.sh HOST LIBRARY SCREEN_CLOCK STOP_WINDOW_LIBRARY
source "$(dirname "$0")/../support/shell/ingest.sh"
MORVEX_HOST=$1
MORVEX_LIB=$2
SCREEN_CLOCK=$3
STOP_WINDOW_LIB=$4

start_display --no-wm

# The host's socket towards a port: "<Recv-Q> <Send-Q>", empty if none.
socket_queues() {
    ss -tnH state established "dport = :$1" | awk '{print $1, $2}'
}

# Nothing listening, and an ingest host that does not resolve: the first
# connection fails, no retry loop, a message with the reason.
expect_unreachable_ingests 'Connection refused$'

# Stream ids that could change the ingest address, or are empty or too long,
# are refused before anything is opened.
for id in "" "s1/../../other" "s1?app=x" "s1 x" "$(printf 'a%.0s' {1..65})"; do
    start_host badid "$id" start join 1000
    finish_host badid
    grep -q '^host: [0-9]* returned -1$' "$E2E_TMP/badid.out" || fail "id '$id': $(cat "$E2E_TMP/badid.out")"
    [[ "$(cat "$E2E_TMP/badid.err")" == "morvex: failed: invalid stream id" ]] ||
        fail "id '$id': $(cat "$E2E_TMP/badid.err")"
done

# A listener that accepts and reads but never speaks.
start_silent_listener
port=$SILENT_PORT
MORVEX_TEST_INGEST="rtmp://127.0.0.1:$port/live" start_host silent s1 start waitfile "$E2E_TMP/silent" stop join 1000
for i in $(seq 100); do [[ -n "$(socket_queues "$port")" ]] && break; sleep 0.05; done
[[ -n "$(socket_queues "$port")" ]] || fail "the engine never connected to the silent listener"
sleep 1
grep -q returned "$E2E_TMP/silent.out" && fail "main2 gave up on the silent listener by itself"
touch "$E2E_TMP/silent"
finish_host silent
grep -q '^morvex: stopped$' "$E2E_TMP/silent.err" || fail "silent: $(cat "$E2E_TMP/silent.err")"
echo "silent listener: stop to return $(stop_to_return_ms silent) ms"

# Connected, then stopped before the stream's header, while the capture
# opens (which then succeeds, or is cut short by the stop): stopped, not
# failed, and nothing published.
start_ingest
for interrupted in "" 1; do
    MORVEX_TEST_CAPTURE_INTERRUPTED=$interrupted MORVEX_LIB=$STOP_WINDOW_LIB \
        start_host window s1 start sleep 1500 stop join 1000
    finish_host window
    grep -q '^host: [0-9]* returned 0, ' "$E2E_TMP/window.out" ||
        fail "stop before the header (interrupted '$interrupted'): $(cat "$E2E_TMP/window.out")"
    [[ "$(grep -v '^morvex: connecting to ' "$E2E_TMP/window.err")" == "morvex: stopped" ]] ||
        fail "stop before the header (interrupted '$interrupted'): $(cat "$E2E_TMP/window.err")"
done

# A stalled ingest: the stream goes through a relay with a tiny receive
# buffer; the relay is frozen, so the engine's socket fills and its writes
# block. Busy screen content keeps the encoder producing real data.
"$SCREEN_CLOCK" paint &
E2E_PIDS+=($!)
relay=$(random_free_port)
socat "TCP-LISTEN:$relay,bind=127.0.0.1,reuseaddr,rcvbuf=4096" "TCP:127.0.0.1:$INGEST_RTMP" &
relay_pid=$!
E2E_PIDS+=("$relay_pid")
wait_listening "$relay"
MORVEX_TEST_INGEST="rtmp://127.0.0.1:$relay/live" start_host stalled s1 start waitfile "$E2E_TMP/stalled" stop join 1000
wait_for_lines "$E2E_TMP/stalled.err" '^morvex: connected' 1
sleep 1
kill -STOP "$relay_pid"
# Stuck means: data queued and none of it leaves for a whole second.
prev="" stuck=""
for i in $(seq 60); do
    now=$(socket_queues "$relay")
    if [[ -n "$now" && "$now" == "$prev" && "${now#* }" -gt 0 ]]; then stuck=1; break; fi
    prev=$now
    sleep 1
done
[[ -n "$stuck" ]] || fail "the engine's socket never filled up ($now)"
grep -q returned "$E2E_TMP/stalled.out" && fail "main2 returned before exit2"
touch "$E2E_TMP/stalled"
finish_host stalled
kill -CONT "$relay_pid"
grep -q '^morvex: stopped$' "$E2E_TMP/stalled.err" || fail "stalled: $(cat "$E2E_TMP/stalled.err")"
echo "stalled ingest: stop to return $(stop_to_return_ms stalled) ms"
