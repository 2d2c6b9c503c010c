#!/bin/bash
# Configures and builds into a build folder (build/ unless the first argument
# names another); further arguments are CMake options.
# Usage: build.sh [DIR] [-DNAME=VALUE ...]
set -euo pipefail
cd "$(dirname "$0")/.."
DIR=build
if [[ $# -gt 0 && "$1" != -* ]]; then
    DIR=$1
    shift
fi
cmake -S . -B "$DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$DIR" -j"$(nproc)"
