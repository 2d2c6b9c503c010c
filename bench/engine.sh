#!/bin/bash
# Benchmark of the streaming engine, beside the ffmpeg command-line tool doing
# the same capture -> encode -> push in the same run, on a private Xvfb whose
# screen shows a running clock and moving blocks, through a private RTMP
# ingest. Prints CPU per second of stream, peak memory, glass-to-glass latency
# (time painted into the screen, read back from frames decoded from the
# ingest; the display's own refresh is not included) and the time from exit2
# to main2's return. Not a test: it only prints figures.
#   bench/engine.sh [BUILD_DIR [SECONDS]]     (defaults: build, 20)
# Uses the test build of the engine (same code, ingest address from the
# environment) and the helpers that the build puts in tests/streamer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
secs=${2:-20}
source "$root/bench/lib.sh"
MORVEX_HOST=$build/tests/streamer/morvex_host
MORVEX_LIB=$build/tests/streamer/libmorvex.so
clock=$build/tests/streamer/screen_clock
for f in "$MORVEX_HOST" "$MORVEX_LIB" "$clock"; do
    [[ -e "$f" ]] || fail "$f is missing: build first (bash scripts/build.sh)"
done
[[ "$secs" -ge 10 ]] || fail "SECONDS must be at least 10"

start_display --no-wm
"$clock" paint &
E2E_PIDS+=($!)
start_ingest
base="rtmp://127.0.0.1:$INGEST_RTMP/live"
watch=$((secs - 6))  # latency is read from second 3 until shortly before the end

median() { sort -n | awk '{v[NR]=$1} END{if (NR) print v[int((NR+1)/2)]; else print "-"}'; }
maximum() { sort -n | tail -n1; }

echo "engine: streaming ${secs} s ..."
start_host engine sbenchengine start sleep $((secs * 1000)) stop join 5000
sleep 3
"$clock" read "$base/sbenchengine" "$watch" >"$E2E_TMP/engine.lat" || true
finish_host engine
read -r engine_cpu_ms engine_rss_kb < <(sed -n 's/^host: cpu_ms \([0-9]*\) maxrss_kb \([0-9]*\)$/\1 \2/p' "$E2E_TMP/engine.out")
kbps=$(sed -n 's/^morvex: connected (.*, \([0-9]*\) kbit\/s)$/\1/p' "$E2E_TMP/engine.err" | head -n1)
[[ -n "$kbps" ]] || fail "engine did not stream: $(cat "$E2E_TMP/engine.err")"

echo "ffmpeg CLI: streaming ${secs} s with the engine's settings (${kbps} kbit/s) ..."
start_cli_stream "$base/bench-cli" "$kbps" "$secs"
sleep 3
"$clock" read "$base/bench-cli" "$watch" >"$E2E_TMP/cli.lat" || true
wait "$CLI_PID" || fail "ffmpeg failed: $(cat "$E2E_TMP/cli.err")"
read -r cli_user cli_sys cli_rss_kb <"$E2E_TMP/cli.time"
cli_cpu_ms=$(awk -v u="$cli_user" -v s="$cli_sys" 'BEGIN{printf "%d", (u + s) * 1000}')

echo "exit2 -> main2 return: 8 stops while streaming, 4 while connecting ..."
time_stops sbenchstop 1500

lat() { sed -n 's/^frames \([0-9]*\) median \([0-9]*\) p90 \([0-9]*\)$/\2 ms (p90 \3, \1 frames)/p' "$1"; }
echo
echo "Streaming engine vs ffmpeg CLI, ${secs} s of $(xdpyinfo | awk '/dimensions:/{print $2}') screen at 15 fps, ${kbps} kbit/s"
printf '%-36s %-24s %-24s %s\n' "" "engine (libmorvex)" "ffmpeg CLI" "goal"
printf '%-36s %-24s %-24s %s\n' "CPU s per s of stream" \
    "$(awk -v c="$engine_cpu_ms" -v s="$secs" 'BEGIN{printf "%.3f", c / 1000 / s}')" \
    "$(awk -v c="$cli_cpu_ms" -v s="$secs" 'BEGIN{printf "%.3f", c / 1000 / s}')" \
    "engine <= 1.0x CLI: $(awk -v e="$engine_cpu_ms" -v c="$cli_cpu_ms" 'BEGIN{printf "%.2fx", e / c}')"
printf '%-36s %-24s %-24s %s\n' "peak memory (RSS)" "$((engine_rss_kb / 1024)) MiB" "$((cli_rss_kb / 1024)) MiB" ""
printf '%-36s %-24s %-24s %s\n' "glass-to-glass latency, median" \
    "$(lat "$E2E_TMP/engine.lat")" "$(lat "$E2E_TMP/cli.lat")" "<= 150 ms"
printf '%-36s %-24s %-24s %s\n' "exit2 -> main2 returns, streaming" \
    "median $(median <"$E2E_TMP/stream.stops") max $(maximum <"$E2E_TMP/stream.stops") ms" "" "<= 200 ms"
printf '%-36s %-24s %-24s %s\n' "exit2 -> main2 returns, connecting" \
    "median $(median <"$E2E_TMP/connect.stops") max $(maximum <"$E2E_TMP/connect.stops") ms" "" "<= 200 ms"
