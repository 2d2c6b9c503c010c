#!/bin/bash
# Configures and builds the panel and its tests into build/ (extra CMake
# options may be passed as arguments).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build build -j"$(nproc)"
