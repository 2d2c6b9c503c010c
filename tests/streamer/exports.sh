#!/bin/bash
# The shipped engine library exports the two entry points under their plain C
# names and nothing else.
#   exports.sh LIBRARY
set -euo pipefail
names=$(nm -D --defined-only --format=posix "$1" | awk '{print $1}' | sort | tr '\n' ' ')
[[ "$names" == "exit2 main2 " ]] || { echo "FAIL: exports are: $names" >&2; exit 1; }
