#!/bin/bash
# Benchmark of the Windows engine (libmorvex.dll under Wine) beside the Linux
# engine and the ffmpeg command-line tool, each capturing the same busy
# 1280x800 Xvfb screen (a running clock and moving blocks) at 15 fps,
# encoding with x264 and pushing to a private RTMP ingest. Prints the CPU per
# second of stream of the streaming process and of the whole path (with the X
# server's work for the grabs and, under Wine, the wineserver's), peak
# memory, glass-to-glass latency, the time from exit2 to main2's return, and
# the size of the shipped DLL. Not a test: it only prints figures.
#   bench/engine_win.sh [SECONDS]     (default 30)
#   BEFORE_WIN=DIR bench/engine_win.sh [SECONDS]
# Needs both builds: build/ (bash scripts/build.sh) and build-win/
# (bash scripts/windows/build.sh); uses the engines' test builds (same code,
# ingest address from the environment) and the hosts in tests/streamer.
# With BEFORE_WIN, the libmorvex.dll in DIR (another build-win/tests/streamer,
# say of an earlier commit) runs too, driven by the same host, for a
# before-and-after comparison in one run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-30}
source "$root/bench/lib.sh"
linux_host=$root/build/tests/streamer/morvex_host
linux_lib=$root/build/tests/streamer/libmorvex.so
clock=$root/build/tests/streamer/screen_clock
win_host=$root/build-win/tests/streamer/morvex_host.exe
win_lib=$root/build-win/tests/streamer/libmorvex.dll
shipped_dll=$root/build-win/package-files/libmorvex.dll
before=${BEFORE_WIN:+$(cd "$BEFORE_WIN" && pwd)}
for f in "$linux_host" "$linux_lib" "$clock" "$win_host" "$win_lib" "$shipped_dll" ${before:+"$before/libmorvex.dll"}; do
    [[ -e "$f" ]] || fail "$f is missing: build both first"
done
[[ "$secs" -ge 10 ]] || fail "SECONDS must be at least 10"

start_display --no-wm
xvfb_pid=${E2E_PIDS[-1]}
wine_gui_prefix
cd "$E2E_TMP"
"$clock" paint &
E2E_PIDS+=($!)
start_ingest
base="rtmp://127.0.0.1:$INGEST_RTMP/live"
hz=$(getconf CLK_TCK)

# CPU ticks (user + system) of the given processes, summed.
ticks() {
    local pid sum=0
    for pid in "$@"; do
        [[ -r /proc/$pid/stat ]] || continue
        sum=$((sum + $(awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$pid/stat")))
    done
    echo "$sum"
}
wineservers() { pgrep -x wineserver64 || pgrep -x wineserver || true; }
per_s() { awk -v t="$1" -v hz="$hz" -v s="$secs" 'BEGIN { printf "%.3f", t / hz / s }'; }
median() { sort -n | awk '{v[NR]=$1} END{if (NR) print v[int((NR+1)/2)]; else print "-"}'; }
maximum() { sort -n | tail -n1; }
lat() { sed -n 's/^frames \([0-9]*\) median \([0-9]*\) p90 \([0-9]*\)$/\2 ms (p90 \3)/p' "$1"; }

# measure NAME PID_COMMAND: samples the streaming process (found by the
# command) and the X server and wineserver over SECONDS of stream, reads the
# latency of the stream sNAME meanwhile; sets CPU_<NAME> (process),
# PATH_<NAME> (all three) and SPLIT_<NAME> (the X server's and the
# wineserver's parts).
measure() {
    local name=$1 pid
    shift
    for i in $(seq 100); do pid=$("$@" || true); [[ -n "$pid" ]] && break; sleep 0.1; done
    [[ -n "$pid" ]] || fail "$name: no streaming process"
    sleep 3
    local p0 x0 w0 p1 x1 w1
    p0=$(ticks "$pid") x0=$(ticks "$xvfb_pid") w0=$(ticks $(wineservers))
    "$clock" read "$base/s$name" $((secs - 2)) >"$E2E_TMP/$name.lat" &
    local reader=$!
    sleep "$secs"
    p1=$(ticks "$pid") x1=$(ticks "$xvfb_pid") w1=$(ticks $(wineservers))
    wait "$reader" || true
    printf -v "CPU_$name" '%s' "$(per_s $((p1 - p0)))"
    printf -v "PATH_$name" '%s' "$(per_s $((p1 - p0 + x1 - x0 + w1 - w0)))"
    printf -v "SPLIT_$name" '%s' "X $(per_s $((x1 - x0))), wineserver $(per_s $((w1 - w0)))"
    printf -v "RSS_$name" '%s' "$(awk '/VmHWM/ { print int($2 / 1024) }' "/proc/$pid/status")"
}

run_engine() {  # NAME: a session of the engine set up in MORVEX_*, measured, streaming as sNAME
    start_host "$1" "s$1" start waitfile "$E2E_TMP/$1.done" stop join 5000
    wait_for_lines "$E2E_TMP/$1.err" '^morvex: connected' 1
}

echo "Linux engine: ${secs} s ..."
MORVEX_HOST=$linux_host MORVEX_LIB=$linux_lib
run_engine linux
measure linux pgrep -n -f "^$linux_host $linux_lib slinux"
touch "$E2E_TMP/linux.done"
finish_host linux

echo "Windows engine under Wine: ${secs} s ..."
MORVEX_RUN=(bash "$WINE_RUN" "$PREFIX") MORVEX_HOST=$win_host MORVEX_LIB="Z:$win_lib"
run_engine win
measure win pgrep -n -f 'morvex_host\.exe .*libmorvex\.dll swin'
touch "$E2E_TMP/win.done"
finish_host win

if [[ -n "$before" ]]; then
    echo "Windows engine under Wine, before ($before): ${secs} s ..."
    MORVEX_LIB="Z:$before/libmorvex.dll"
    run_engine before
    measure before pgrep -n -f 'morvex_host\.exe .*libmorvex\.dll sbefore'
    touch "$E2E_TMP/before.done"
    finish_host before
    MORVEX_LIB="Z:$win_lib"
fi

echo "ffmpeg CLI: ${secs} s ..."
kbps=$(sed -n 's/^morvex: connected (.*, \([0-9]*\) kbit\/s)$/\1/p' "$E2E_TMP/linux.err" | head -n1)
# the ffmpeg process itself is measured (GNU time is its parent)
start_cli_stream "$base/scli" "$kbps" $((secs + 8))
for i in $(seq 50); do cli_pid=$(pgrep -n -P "$CLI_PID" ffmpeg || true); [[ -n "$cli_pid" ]] && break; sleep 0.1; done
measure cli echo "$cli_pid"
wait "$CLI_PID" || fail "ffmpeg failed: $(cat "$E2E_TMP/cli.err")"

echo "Windows engine: exit2 -> main2 return, 8 stops while streaming, 4 while connecting ..."
time_stops s1 2500

echo
echo "1280x800 busy screen, 15 fps, ${kbps} kbit/s, ${secs} s of stream each"
printf '%-34s %-18s %-18s %-18s\n' "" "Windows (Wine)" "Linux engine" "ffmpeg CLI"
printf '%-34s %-18s %-18s %-18s\n' "CPU s per s, streaming process" "$CPU_win" "$CPU_linux" "$CPU_cli"
printf '%-34s %-18s %-18s %-18s\n' "CPU s per s, with X (+wineserver)" "$PATH_win" "$PATH_linux" "$PATH_cli"
printf '%-34s %-18s %-18s %-18s\n' "peak memory (RSS)" "$RSS_win MiB" "$RSS_linux MiB" "$RSS_cli MiB"
printf '%-34s %-18s %-18s %-18s\n' "glass-to-glass latency, median" \
    "$(lat "$E2E_TMP/win.lat")" "$(lat "$E2E_TMP/linux.lat")" "$(lat "$E2E_TMP/cli.lat")"
echo "Of the whole path: Windows $SPLIT_win; Linux engine $SPLIT_linux"
ratio() { awk -v w="$1" -v l="$2" 'BEGIN { printf "%.2fx", w / l }'; }
echo "Windows / Linux engine: streaming process $(ratio "$CPU_win" "$CPU_linux"), whole path $(ratio "$PATH_win" "$PATH_linux") (goal <= 1.3x)"
if [[ -n "$before" ]]; then
    echo "Windows before: CPU s per s $CPU_before (with X and wineserver $PATH_before: $SPLIT_before)," \
        "peak memory $RSS_before MiB," \
        "latency $(lat "$E2E_TMP/before.lat"); / Linux engine: streaming process $(ratio "$CPU_before" "$CPU_linux")," \
        "whole path $(ratio "$PATH_before" "$PATH_linux")"
fi
echo "Windows exit2 -> main2 returns: streaming median $(median <"$E2E_TMP/stream.stops") max $(maximum <"$E2E_TMP/stream.stops") ms," \
    "connecting median $(median <"$E2E_TMP/connect.stops") max $(maximum <"$E2E_TMP/connect.stops") ms (goal <= 200 ms)"
echo "libmorvex.dll as shipped (stripped): $(( $(stat -c %s "$shipped_dll") / 1024 )) KiB (goal <= 10 MB)"
