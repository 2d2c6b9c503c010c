#!/bin/bash
# Start-up cost of the Chinese interface font. Builds the panel twice: as
# shipped, and with no system fonts found (the built-in font only, nothing
# else different), then starts each one RUNS times under Xvfb, alternating,
# and prints the medians of the time from exec to the first presented frame,
# of the processor time used until then (steadier than the former on a busy
# machine) and of the peak resident memory. Both builds point the service at a closed
# local port, so the first frame's machine login fails at once instead of
# waiting on a network.
# Usage: bench/font_startup.sh [RUNS]   (default 9)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${1:-9}
OUT=$ROOT/build-bench
source "$ROOT/tests/support/shell/display.sh"

build() {  # folder, extra CMake options...
    local dir=$1
    shift
    cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARUVEL_BUILD_TESTS=OFF \
        -DMARUVEL_SERVICE_BASE=https://127.0.0.1:9 "$@" >"$dir.log" 2>&1 || { tail -30 "$dir.log"; exit 1; }
    # The probe, once the compiler checks are done (their test programs have
    # no SDL to wrap).
    cmake "$dir" -DCMAKE_EXE_LINKER_FLAGS="-Wl,--wrap=SDL_RenderPresent $OUT/first_frame.o" >>"$dir.log" 2>&1
    cmake --build "$dir" -j"$(nproc)" --target maruvel >>"$dir.log" 2>&1 || { tail -30 "$dir.log"; exit 1; }
}
mkdir -p "$OUT"
echo "building ..."
cc -O2 -c -o "$OUT/first_frame.o" "$ROOT/bench/first_frame.c"
build "$OUT/chinese" -DMARUVEL_DEFAULT_FONT_ONLY=OFF
build "$OUT/default" -DMARUVEL_DEFAULT_FONT_ONLY=ON

# One run: prints "<ms from exec to first frame> <peak RSS in KiB> <processor ms until then>".
run_once() {
    local bin=$1 run=$E2E_TMP/run
    rm -f "$run".*
    (
        exec 3>"$run.frame"
        echo "$EPOCHREALTIME" >"$run.start"
        exec /usr/bin/time -f %M -o "$run.rss" "$bin" >/dev/null 2>&1
    ) || true
    [[ -s "$run.frame" ]] || fail "$bin presented no frame"
    read -r frame cpu <"$run.frame"
    awk -v start="$(cat "$run.start")" -v frame="$frame" -v cpu="$cpu" -v rss="$(tail -n1 "$run.rss")" \
        'BEGIN { printf "%.1f %d %.1f\n", (frame - start) * 1000, rss, cpu * 1000 }'
}

median() {  # column number; reads the runs' lines
    sort -n -k"$1","$1" | awk -v c="$1" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'
}

range() {  # column number; prints "min-max" of the runs' lines
    sort -n -k"$1","$1" | awk -v c="$1" -v kib="$2" '
        NR == 1 { lo = $c } { hi = $c }
        END { if (kib) printf "%.1f-%.1f", lo / 1024, hi / 1024; else printf "%.0f-%.0f", lo, hi }'
}

start_display --no-wm
echo "Chinese font fontconfig picks: $(fc-match -f '%{file}' :lang=zh-cn)"
echo "runs: $RUNS of each, alternating"
: >"$E2E_TMP/chinese" ; : >"$E2E_TMP/default"
for i in $(seq "$RUNS"); do
    run_once "$OUT/default/maruvel" >>"$E2E_TMP/default"
    run_once "$OUT/chinese/maruvel" >>"$E2E_TMP/chinese"
done

d_ms=$(median 1 <"$E2E_TMP/default");  d_kb=$(median 2 <"$E2E_TMP/default"); d_cpu=$(median 3 <"$E2E_TMP/default")
c_ms=$(median 1 <"$E2E_TMP/chinese");  c_kb=$(median 2 <"$E2E_TMP/chinese"); c_cpu=$(median 3 <"$E2E_TMP/chinese")
awk -v dm="$d_ms" -v dk="$d_kb" -v cm="$c_ms" -v ck="$c_kb" -v dc="$d_cpu" -v cc="$c_cpu" \
    -v dmr="$(range 1 0 <"$E2E_TMP/default")" -v dkr="$(range 2 1 <"$E2E_TMP/default")" \
    -v cmr="$(range 1 0 <"$E2E_TMP/chinese")" -v ckr="$(range 2 1 <"$E2E_TMP/chinese")" 'BEGIN {
    printf "medians (min-max)     exec to first frame           peak RSS   processor time\n"
    printf "%-20s %9.1f ms (%9s) %7.1f MB (%11s) %10.1f ms\n", "built-in font only", dm, dmr, dk / 1024, dkr, dc
    printf "%-20s %9.1f ms (%9s) %7.1f MB (%11s) %10.1f ms\n", "Chinese font", cm, cmr, ck / 1024, ckr, cc
    printf "%-20s %10.2fx %21.2fx %23.2fx\n", "ratio", cm / dm, ck / dk, cc / dc
    printf "goals: first frame within 1.15x, peak RSS within 1.20x\n"
}'
