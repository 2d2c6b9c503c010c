#!/bin/sh
# A recording stand-in for xdg-open, for the tests of the Linux and the Wine
# browser launch alike. Each start appends its argument count and each
# argument, every one NUL-terminated, to "args" beside itself; the record is
# replaced in one step, so a reader never sees half a start.
out="$(dirname "$0")/args"
{
    cat "$out" 2>/dev/null
    printf '%s\0' "$#"
    for a in "$@"; do printf '%s\0' "$a"; done
} > "$out.tmp"
mv "$out.tmp" "$out"
