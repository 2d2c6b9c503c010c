#!/bin/bash
# Cross-builds the Windows program (maruvel.exe) and its tests into
# build-win/ with MinGW-w64, against the statically built libraries of
# build_deps.sh; its tests run under Wine (see tests/windows). Extra CMake
# options may be passed as arguments. Ends with the installer and the zip
# (package.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=$ROOT/build-win

bash scripts/windows/deps.sh
DEPS=$(bash scripts/windows/build_deps.sh | tail -n1)

# A release leaves the trusted roots empty: Windows' own certificate store.
cmake -S . -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
    -DMARUVEL_WIN_DEPS="$DEPS" -DIMGUI_BACKEND_SOURCE_DIR="$DEPS/share/imgui/backends" \
    -DCMAKE_BUILD_TYPE=Release -DMARUVEL_CA_BUNDLE= "$@"
nice cmake --build "$BUILD" -j"$(nproc)"
bash scripts/windows/package.sh "$BUILD"
