#!/bin/bash
# The Windows part of the test run: cross-builds everything into build-win/
# and runs its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/windows/build.sh
cd build-win
ctest --output-on-failure -j2
