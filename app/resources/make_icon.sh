#!/bin/bash
# Draws the program's icon with ImageMagick and writes the two files the
# build uses, both committed so that building needs no ImageMagick:
# maruvel.ico (16 to 256 px, the Windows executable's and installer's icon)
# and maruvel_64.rgba (64x64, 8-bit RGBA, the window icon on Linux).
# Run again after changing the drawing.
set -euo pipefail
OUT=$(cd "$(dirname "$0")" && pwd)
cd "$(mktemp -d)"
trap 'rm -rf "$PWD"' EXIT

# The house is laid out on a 16-unit grid (units are pixels at 16 px) so that
# its walls and door fall on whole pixels at 16, 32, 48, 64 and 256 px: a
# white roof and walls with an amber door, on a teal rounded square.
HOUSE="fill white
polygon 1.5,8.5 8,2 14.5,8.5 13,10 8,5 3,10
rectangle 4,7 6,14 rectangle 10,7 12,14 rectangle 4,12 12,14
fill #f5b041 rectangle 7,9 9,12"

# Draws at 16 times the size and averages down, which gives every pixel
# its exact share of each shape: ImageMagick's own edge smoothing spreads a
# shape half a pixel beyond its outline, blurring the walls at 16 px. A grid
# line x lands at x * size - 0.5 on the large canvas (pixel centres sit at
# whole coordinates there).
draw() {
    local size=$1 big=$(($1 * 16)) house
    house=$(awk -v k="$size" '{ for (i = 1; i <= NF; i++)
        if (split($i, p, ",") == 2) $i = (p[1] * k - 0.5) "," (p[2] * k - 0.5); print }' <<<"$HOUSE")
    convert -size "${big}x$big" xc:none \
        -draw "fill #1f6170 roundrectangle -0.5,-0.5 $((big - 1)).5,$((big - 1)).5 $((big * 7 / 32)),$((big * 7 / 32))" \
        -draw "$house" -filter box -resize "${size}x$size" -depth 8 -strip "$size.png"
}

SIZES=(16 24 32 48 64 256)
for size in "${SIZES[@]}"; do
    draw "$size"
done
convert "${SIZES[@]/%/.png}" -define png:exclude-chunks=date,time "$OUT/maruvel.ico"
convert 64.png -depth 8 "rgba:$OUT/maruvel_64.rgba"
