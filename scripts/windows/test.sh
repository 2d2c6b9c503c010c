#!/bin/bash
# The Windows part of the test run: the windows workflow of CMakePresets.json
# cross-builds everything into build-win/, makes the installer and the zip
# and runs the tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/windows/deps.sh
MARUVEL_WIN_DEPS=$(bash scripts/windows/build_deps.sh | tail -n1)
export MARUVEL_WIN_DEPS
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
cmake --workflow --preset windows
