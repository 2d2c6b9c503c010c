#!/bin/bash
# Picture quality, bits and CPU of the engine's H.264 settings on three
# generated 1920x1080 designer screens (a panned and zoomed floor plan with
# 11-13 px Chinese labels, a scrolling document with a moving pointer, a
# textured rendering under a slow camera move): each is encoded with today's
# settings ("before") and with the settings below ("after") by libx264 through
# FFmpeg's libavcodec with the engine's options, and the script prints kbit/s,
# SSIM (mean and mean of the worst 5 % of frames), PSNR and the CPU ratio
# after/before from interleaved runs. Not a test: it only prints figures.
#   bench/quality.sh [SECONDS [RUNS]]     (defaults: 25 s clips, 3 timed runs each)
# Sources are cached as raw yuv420p in build/quality-screens (QUALITY_CACHE);
# the AFTER_* variables can be overridden from the environment to try settings.
set -euo pipefail

# ---- the settings under test: keep these in step with streamer/push.cpp ----
# Today's engine: preset ultrafast, constant bitrate bitrate_for() with one
# second of buffer.
BEFORE_PRESET=ultrafast
# Recommended: capped constant quality. Fields of AVCodecContext: bit_rate 0,
# rc_max_rate = bitrate_for(), rc_buffer_size = AFTER_BUFSIZE_S seconds of it;
# private options of libx264: preset, crf and x264-params.
# Why these: superfast is the cheapest preset that codes 4x4 intra blocks,
# which keep small glyphs sharp (ultrafast codes 16x16 only). Dense screens
# are held at the cap whatever the crf, so crf 23 costs no worst-case quality
# against 21 and saves bits on the rest. Half a second of buffer starves the
# keyframe every 2 s (worst frames fall sharply on the document); aq-mode 0 or
# a weaker aq spends more bits on scrolling text for less quality; no-deblock
# and scenecut=0 changed nothing measurable; psy does nothing below subme 6.
AFTER_PRESET=${AFTER_PRESET:-superfast}
AFTER_CRF=${AFTER_CRF:-23}
AFTER_BUFSIZE_S=${AFTER_BUFSIZE_S:-1}
AFTER_X264_PARAMS=${AFTER_X264_PARAMS:-}
# Common to both, as the engine sets them.
FPS=15
GOP=30
W=1920
H=1080
# -----------------------------------------------------------------------------

root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-25}
runs=${2:-3}
cache=${QUALITY_CACHE:-$root/build/quality-screens}
work=$(mktemp -d "${TMPDIR:-/tmp}/quality.XXXXXX")
trap 'rm -rf "$work"' EXIT
frames=$((secs * FPS))

# Third-party tools, all from Debian packages.
need=()
command -v ffmpeg >/dev/null || need+=(ffmpeg)
[[ -x /usr/bin/time ]] || need+=(time)
[[ -f /usr/share/fonts/truetype/wqy/wqy-zenhei.ttc ]] || need+=(fonts-wqy-zenhei)
[[ -f /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf ]] || need+=(fonts-dejavu-core)
/usr/bin/python3 -c 'import PIL, numpy' 2>/dev/null || need+=(python3-pil python3-numpy)
if ((${#need[@]})); then
    echo "installing ${need[*]} ..."
    apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
fi

# bitrate_for(w, h) of the engine: 0.1 bit per pixel and frame, 300 kbit/s..4 Mbit/s.
rate=$((W * H * FPS / 10))
((rate < 300000)) && rate=300000
((rate > 4000000)) && rate=4000000
after_bufsize=$(awk -v r=$rate -v s="$AFTER_BUFSIZE_S" 'BEGIN{printf "%d", r * s}')

# The screens as the encoder sees them: BGRA converted to yuv420p by swscale's
# bilinear filter at the same size, like the engine does. A clip at least as
# long as asked for is reused (motion depends only on time, so a short run
# reads the start of a long clip).
mkdir -p "$cache"
source_of() {
    local kind=$1 f
    for f in "$cache/$kind"-*.yuv; do
        [[ -e "$f" ]] || continue
        local have=${f##*-}
        have=${have%.yuv}
        if ((have >= secs)); then echo "$f"; return; fi
    done
    f=$cache/$kind-$secs.yuv
    echo "generating $kind ($secs s) ..." >&2
    nice -n 10 /usr/bin/python3 "$root/bench/quality_screens.py" "$kind" "$secs" "$FPS" |
        nice -n 10 ffmpeg -hide_banner -nostdin -loglevel error -y \
            -f rawvideo -pix_fmt bgra -video_size ${W}x$H -framerate $FPS -i - \
            -vf "scale=${W}:${H}:flags=bilinear,format=yuv420p" -f rawvideo "$f.part"
    mv "$f.part" "$f"
    echo "$f"
}

# encode SETTING SOURCE OUT: the engine's encoder with one setting; prints
# "user sys" seconds. The encoder gets what the engine gives it: 15 fps,
# time base 1/1000, GOP 30, no B-frames, a global header (the FLV muxer asks
# for it as the engine's does), the default thread count (libx264's defaults
# make it "auto", as the engine leaves it).
encode() {
    local setting=$1 src=$2 out=$3 rc
    if [[ $setting == before ]]; then
        rc=(-preset $BEFORE_PRESET -b:v $rate -maxrate $rate -bufsize $rate)
    else
        rc=(-preset "$AFTER_PRESET" -crf "$AFTER_CRF" -maxrate $rate -bufsize "$after_bufsize")
        [[ -n "$AFTER_X264_PARAMS" ]] && rc+=(-x264-params "$AFTER_X264_PARAMS")
    fi
    /usr/bin/time -f "%U %S" -o "$out.time" nice -n 10 ffmpeg -hide_banner -nostdin -loglevel error -y \
        -f rawvideo -pix_fmt yuv420p -video_size ${W}x$H -framerate $FPS -i "$src" -frames:v $frames \
        -c:v libx264 -threads 0 "${rc[@]}" -tune zerolatency -profile:v baseline \
        -g $GOP -bf 0 -enc_time_base 1:1000 -f flv "$out"
    cat "$out.time"
}

# The same read of the source without encoding: its CPU is taken off each
# encode's so that the ratio is the encoder's alone.
read_only() {
    /usr/bin/time -f "%U %S" -o "$work/read.time" nice -n 10 ffmpeg -hide_banner -nostdin -loglevel error -y \
        -f rawvideo -pix_fmt yuv420p -video_size ${W}x$H -framerate $FPS -i "$1" -frames:v $frames -f null -
    cat "$work/read.time"
}

median() { sort -g | awk '{v[NR]=$1} END{print v[int((NR+1)/2)]}'; }

# measure SOURCE OUT: "kbit/s ssim_mean ssim_worst5 psnr_mean" of an encode
# against its source, frame by frame.
measure() {
    local src=$1 out=$2 bytes
    bytes=$(ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 "$out" | awk '{s+=$1} END{print s}')
    nice -n 10 ffmpeg -hide_banner -nostdin -loglevel error -y -i "$out" \
        -f rawvideo -pix_fmt yuv420p -video_size ${W}x$H -framerate $FPS -i "$src" -lavfi \
        "[0:v]settb=1/$FPS,setpts=N,split[a][b];[1:v]trim=end_frame=$frames,settb=1/$FPS,setpts=N,split[c][d];
         [a][c]ssim=stats_file=$out.ssim;[b][d]psnr=stats_file=$out.psnr" -f null -
    sed -n 's/.* All:\([0-9.]*\) .*/\1/p' "$out.ssim" | sort -g |
        awk -v bytes="$bytes" -v secs="$secs" -v psnr="$out.psnr" '
        { s[++n] = $1; sum += $1 }
        END {
            while ((getline line < psnr) > 0) {
                if (match(line, /psnr_avg:[^ ]*/)) {
                    v = substr(line, RSTART + 9, RLENGTH - 9)
                    p += v == "inf" ? 100 : v
                    m++
                }
            }
            k = int(n * 0.05 + 0.999)
            for (i = 1; i <= k; i++) w += s[i]
            printf "%.0f %.4f %.4f %.2f\n", bytes * 8 / secs / 1000, sum / n, w / k, p / m
        }'
}

echo "frames ${W}x$H at $FPS fps, $secs s; bitrate_for = $((rate / 1000)) kbit/s"
echo "before: preset $BEFORE_PRESET, CBR b = maxrate = bufsize = $((rate / 1000)) kbit"
echo "after:  preset $AFTER_PRESET, crf $AFTER_CRF, maxrate $((rate / 1000)) kbit, bufsize $((after_bufsize / 1000)) kbit${AFTER_X264_PARAMS:+, x264-params $AFTER_X264_PARAMS}"
echo "both:   tune zerolatency, profile baseline, gop $GOP, no B-frames, threads auto ($(nproc) cores)"
echo "SSIM is ffmpeg's All (Y, U, V); worst 5 % is the mean of the 5 % lowest frames; PSNR is the mean of frames' average."
echo "CPU is user+sys of the encode less that of reading the source, median of $runs interleaved runs."
printf '\n%-7s %-7s %8s %9s %11s %9s %10s %6s\n' screen setting kbit/s "SSIM" "SSIM worst" "PSNR dB" "CPU s" "CPU x"
for kind in plan ui render; do
    src=$(source_of $kind)
    read_cpu=()
    for setting in before after; do : >"$work/$kind.$setting.cpu"; done
    for ((r = 0; r < runs; r++)); do
        # alternate which goes first so that drift in the machine's load cancels
        if ((r % 2)); then order=(after before); else order=(before after); fi
        t=$(read_only "$src")
        read -r u s <<<"$t"
        read_cpu+=("$(awk -v u="$u" -v s="$s" 'BEGIN{print u + s}')")
        for setting in "${order[@]}"; do
            t=$(encode $setting "$src" "$work/$kind.$setting.flv")
            read -r u s <<<"$t"
            awk -v u="$u" -v s="$s" 'BEGIN{print u + s}' >>"$work/$kind.$setting.cpu"
        done
    done
    base=$(printf '%s\n' "${read_cpu[@]}" | median)
    cb=$(median <"$work/$kind.before.cpu")
    ca=$(median <"$work/$kind.after.cpu")
    for setting in before after; do
        read -r kbps smean sworst pmean < <(measure "$src" "$work/$kind.$setting.flv")
        c=$([[ $setting == before ]] && echo "$cb" || echo "$ca")
        ratio=$([[ $setting == before ]] && echo 1.00 ||
            awk -v a="$ca" -v b="$cb" -v z="$base" 'BEGIN{printf "%.2f", (a - z) / (b - z)}')
        printf '%-7s %-7s %8s %9s %11s %9s %10s %6s\n' $kind $setting "$kbps" "$smean" "$sworst" "$pmean" \
            "$(awk -v c="$c" -v z="$base" 'BEGIN{printf "%.2f", c - z}')" "$ratio"
    done
done
