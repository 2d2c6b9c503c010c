#!/bin/bash
# Cross-builds the Windows program (maruvel.exe) and its tests into
# build-win/ with MinGW-w64, against the statically built libraries of
# build_deps.sh (the windows presets of CMakePresets.json); its tests run
# under Wine (see tests/windows). Extra CMake options may be passed as
# arguments. Ends with the installer and the zip in build-win/package/
# (cpack, see cmake/MaruvelPackaging.cmake).
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/windows/deps.sh
MARUVEL_WIN_DEPS=$(bash scripts/windows/build_deps.sh | tail -n1)
export MARUVEL_WIN_DEPS

cmake --preset windows "$@"
nice cmake --build --preset windows -j"$(nproc)"
cpack --preset windows
