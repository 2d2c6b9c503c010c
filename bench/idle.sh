#!/bin/bash
# Benchmark of the panel at rest, beside the loop it replaced (the last
# commit before the panel waited for events, built into a scratch folder):
# the processor time of the panel and of the X server over a stretch in
# which nothing happens, with the panel shown (the status dialog up, as
# without a reachable service) and minimised; and how long a click on
# "退出" takes to end the panel after it has rested a while. Not a test: it
# only prints figures.
#   bench/idle.sh [SECONDS] [BASELINE_COMMIT]   (default 20, and the parent
#                                                of the commit that brought
#                                                the waiting loop)
# Needs build/ (bash scripts/build.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-20}
source "$root/bench/lib.sh"
current=$root/build/maruvel
[[ -x "$current" ]] || fail "$current is missing: bash scripts/build.sh first"
baseline_rev=${2:-$(git -C "$root" log --format=%H -S'SDL_WaitEventTimeout' -- app/main.cpp | tail -n1)^}

# The baseline program, built once per commit.
baseline_dir=$root/build-bench/idle-$(git -C "$root" rev-parse --short "$baseline_rev")
if [[ ! -x $baseline_dir/build/maruvel ]]; then
    echo "building the baseline $(git -C "$root" log -1 --format='%h %s' "$baseline_rev" | cut -c1-70)" >&2
    rm -rf "$baseline_dir"
    mkdir -p "$baseline_dir/src"
    git -C "$root" archive "$baseline_rev" | tar -x -C "$baseline_dir/src"
    cmake -S "$baseline_dir/src" -B "$baseline_dir/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DMARUVEL_BUILD_TESTS=OFF >"$baseline_dir/build.log" 2>&1
    cmake --build "$baseline_dir/build" --target maruvel -j"$(nproc)" >>"$baseline_dir/build.log" 2>&1 ||
        { tail -n 30 "$baseline_dir/build.log" >&2; fail "baseline build failed"; }
fi

start_display
xvfb_pid=${E2E_PIDS[0]}
hz=$(getconf CLK_TCK)
cd "$E2E_TMP"

# Percent of one core the processes used in $secs seconds.
core_percent() {
    local before after pid
    before=0 after=0
    for pid in "$@"; do before=$((before + $(cpu_ticks "$pid"))); done
    sleep "$secs"
    for pid in "$@"; do after=$((after + $(cpu_ticks "$pid"))); done
    awk -v t=$((after - before)) -v hz="$hz" -v s="$secs" 'BEGIN { printf "%.2f", 100 * t / hz / s }'
}

# run PROGRAM: starts it, lets the first frame's failed sign-in settle and
# measures it shown and minimised; then three times starts it afresh, lets
# it rest two seconds and times the click on "退出" in the status dialog to
# the end of the process. Sets SHOWN, SHOWN_X, MIN and QUIT_MS (the median).
run() {
    local pid wid start times=() i
    "$1" >/dev/null 2>&1 &
    pid=$!
    E2E_PIDS+=("$pid")
    wid=$(wait_for_window Maruvel)
    sleep 3
    SHOWN=$(core_percent "$pid")
    SHOWN_X=$(core_percent "$pid" "$xvfb_pid")
    xdotool windowminimize "$wid"
    wait_for_state "$wid" Iconic
    sleep 1
    MIN=$(core_percent "$pid")
    kill -KILL "$pid"  # the old loop took SIGTERM for a close: a minimise
    wait "$pid" 2>/dev/null || true
    for i in 1 2 3; do
        "$1" >/dev/null 2>&1 &
        pid=$!
        E2E_PIDS+=("$pid")
        wid=$(wait_for_window Maruvel)
        xdotool mousemove --window "$wid" 360 195
        sleep 3
        start=$(date +%s%N)
        xdotool click 1
        while kill -0 "$pid" 2>/dev/null; do sleep 0.005; done
        times+=($(( ($(date +%s%N) - start) / 1000000 )))
        wait "$pid" 2>/dev/null || true
    done
    QUIT_MS=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 2p)
}

echo "panel at rest, ${secs} s per figure, % of one core (Xvfb, software renderer)"
printf '%-34s %10s %16s %10s %12s\n' build shown "shown+X server" minimised "click->exit"
for build in "baseline (draws every frame):$baseline_dir/build/maruvel" "current (waits for events):$current"; do
    run "${build#*:}"
    printf '%-34s %9s%% %15s%% %9s%% %9s ms\n' "${build%%:*}" "$SHOWN" "$SHOWN_X" "$MIN" "$QUIT_MS"
done
