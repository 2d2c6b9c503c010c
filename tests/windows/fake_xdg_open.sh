#!/bin/sh
# A recording stand-in for xdg-open: writes its argument count and each
# argument, NUL-terminated, to "args" beside itself, then returns.
out="$(dirname "$0")/args"
printf '%s\0' "$#" > "$out.tmp"
for a in "$@"; do printf '%s\0' "$a" >> "$out.tmp"; done
mv "$out.tmp" "$out"
